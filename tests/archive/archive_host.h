// An archive host over a test installation: the real tables, the headless dialogs and windows.
#pragma once

#include <functional>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "archive/edit_form.h"
#include "archive/host.h"
#include "archive/search_form.h"
#include "archive/view.h"
#include "archive/window.h"
#include "base/codepage.h"
#include "data/installation.h"
#include "data/table_use.h"
#include "ui/headless.h"

namespace fondaco::archive::test {

// The position of the field shown for a table field (any case) among a window's fields; a test failure and
// 0 when there is none.
inline size_t at(const CWin& w, const char* name) {
  for (size_t i = 0; i < w.aFields.size(); ++i)
    if (cp::equalNoCase(w.aFields[i]->fieldName(), name)) return i;
  ADD_FAILURE() << "no field " << name;
  return 0;
}

class ArchiveHost : public Host {
 public:
  ArchiveHost() : data(inst.root()), ws(data, inst.catalogue()) {}
  data::Workspace& workspace() override { return ws; }
  const data::CDATADICT& dictionary() override { return inst.dict(); }
  ui::UserPort& port() override { return data.headless(); }
  ui::WindowManager& windows() override { return wm; }
  WindowList& windowList() override { return list; }
  std::string user() const override { return userId; }
  bool saveColumns() const override { return columns; }
  std::string maintenancePasswordHash() const override { return password; }
  bool& freeEditUnlocked() override { return unlocked; }
  AccessRights access(int, const std::string&, int, const std::string&) override { return rights; }
  void trace(const std::string& text) override { traces.push_back(text); }
  bool hideDeleted() override { return hide; }
  int totalsLimit() override { return limit; }
  bool euroView() const override { return euro; }
  bool vatView() const override { return vat; }
  // as the application does: the new view, then every open window takes it
  void setEuroView(bool on) override {
    euro = on;
    for (CWin* w : std::vector<CWin*>(list.aWindows())) w->viewsChanged();
  }
  void setVatView(bool on) override {
    vat = on;
    for (CWin* w : std::vector<CWin*>(list.aWindows())) w->viewsChanged();
  }
  bool english() const override { return inEnglish; }
  std::string localFolder() const override { return inst.root() + "/LOC"; }
  // What F6 does with a module's listing (none: the framework's "not available" message).
  std::function<bool(CVIEW&, int destination, const std::string& file, bool grid)> printing;
  bool printListing(CVIEW& v, int destination, const std::string& file, bool grid) override {
    return printing ? printing(v, destination, file, grid) : Host::printListing(v, destination, file, grid);
  }

  ui::HeadlessPort& headless() { return data.headless(); }
  // What the user was shown, one line per dialog, message or prompt.
  const std::vector<std::string>& shown() { return data.headless().transcript(); }
  bool showed(const std::string& text) {
    for (const auto& line : shown())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  data::test::Installation inst;
  data::test::TestHost data;
  data::Workspace ws;
  ui::HeadlessWindows wm;
  WindowList list;
  std::string userId = "MAIN";
  std::string password;
  bool columns = true, unlocked = false;
  AccessRights rights;
  bool hide = true, euro = false, vat = false, inEnglish = false;
  int limit = 0;
  std::vector<std::string> traces;
};

// The framework's own edit form (and, when asked, its free search) for the modules a test runs on the host,
// for as long as this object lives.
class FrameworkForms {
 public:
  explicit FrameworkForms(ArchiveHost& host, bool search = false) : h(host) {
    h.forms().edit = [this](CVIEW& v, bool) {
      return std::unique_ptr<CWin>(std::make_unique<CEDIT>(h, v.hWinEd, v.nHiWinEd, v.nLenWinEd, v.oBrow.get(), &v));
    };
    if (search)
      h.forms().search = [this](CVIEW& v) {
        return std::unique_ptr<CWin>(std::make_unique<CRicLib>(h, v.hWinRl, v.nHiWinRl, v.nLenWinRl, v.oBrow.get(), &v));
      };
  }
  ~FrameworkForms() {
    h.forms().edit = nullptr;
    h.forms().search = nullptr;
  }
  FrameworkForms(const FrameworkForms&) = delete;
  FrameworkForms& operator=(const FrameworkForms&) = delete;

 private:
  ArchiveHost& h;
};

}  // namespace fondaco::archive::test
