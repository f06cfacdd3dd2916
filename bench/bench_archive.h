// What the archive benchmarks share: a host for the framework's windows over a benchmark installation.
#pragma once

#include "archive/host.h"
#include "archive/window.h"
#include "bench_data.h"

namespace bench {

class BrowseHost : public archive::Host {
 public:
  explicit BrowseHost(const std::string& folder)
      : folder_(folder), data_(folder), dict_(paths_), ws_(data_, folder + "/Tabfiles.dbf") {}
  data::Workspace& workspace() override { return ws_; }
  const data::CDATADICT& dictionary() override { return dict_; }
  ui::UserPort& port() override { return data_.port(); }
  ui::WindowManager& windows() override { return wm_; }
  archive::WindowList& windowList() override { return list_; }
  std::string user() const override { return "BENCH"; }
  bool& freeEditUnlocked() override { return unlocked_; }
  void trace(const std::string&) override {}
  std::string localFolder() const override { return folder_; }
  // the user's profile: records marked deleted hidden
  bool hideDeleted() override { return hide; }
  bool hide = true;
  ui::HeadlessPort& headless() { return static_cast<ui::HeadlessPort&>(data_.port()); }

 private:
  std::string folder_;
  BenchHost data_;
  data::PathTemplates paths_ = templates();
  data::CDICT dict_;
  data::Workspace ws_;
  ui::HeadlessWindows wm_;
  archive::WindowList list_;
  bool unlocked_ = false;
};

}  // namespace bench
