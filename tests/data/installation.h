// A small installation for data-layer tests: a data folder with the catalogue written from the application
// dictionary, tables created from their layouts with their index tags, and a host whose dialogs are answered
// by a headless port and whose logs are kept in the folder.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/codepage.h"
#include "data/catalogue.h"
#include "data/dictionary.h"
#include "data/paths.h"
#include "data/workspace.h"
#include "expr/format.h"
#include "support/test_support.h"
#include "ui/headless.h"

namespace fondaco::data::test {

class TestHost : public Host {
 public:
  explicit TestHost(std::string root) : root_(std::move(root)) {
    names["xDATI"] = root_ + "\\DATI";
    names["xSYSTEM"] = root_ + "\\GEST";
    names["xGEST"] = "0001";
    names["cLocale"] = root_ + "\\LOC";
  }
  ui::UserPort& port() override { return port_; }
  std::string userId() const override { return user; }
  std::string cpath(std::string_view templ) const override {
    return kvCpath(templ, [this](std::string_view n) -> std::optional<std::string> {
      for (const auto& [k, v] : names) {
        if (cp::equalNoCase(k, n)) return v;
      }
      return std::nullopt;
    });
  }
  void log(std::string_view file, const std::vector<expr::Value>& values, int depth, CallSite where) override {
    (void)where;
    std::string line;
    for (const auto& v : values) line += expr::toText(v);
    logs[std::string(file)].push_back(line);
    depths[std::string(file)] = depth;
  }
  bool hasMainWindow() const override { return mainWindow; }

  ui::HeadlessPort& headless() { return port_; }
  size_t count(const std::string& file) const {
    auto it = logs.find(file);
    return it == logs.end() ? 0 : it->second.size();
  }

  std::string user = "MARIO";
  bool mainWindow = false;
  std::map<std::string, std::string> names;
  std::map<std::string, std::vector<std::string>> logs;
  std::map<std::string, int> depths;

 private:
  std::string root_;
  ui::HeadlessPort port_;
};

// The installation: <root>/Tabfiles.dbf, <root>/DATI/0001/ for the management's tables, <root>/GEST/.
class Installation {
 public:
  Installation() : paths_{"$xSYSTEM\\", "$xSYSTEM\\", "$cLocale\\", "$xDATI\\$xGEST\\", "$xSYSTEM\\",
                          "$xDATI\\$xGEST\\", "$xDATI\\COMUNI\\", "$xDATI\\$xGESTNEW\\"},
                   dict_(paths_) {
    bool created = false;
    EXPECT_TRUE(ensureCatalogue(catalogue(), dict_, 150, &created));
    auto t = fondaco::test::openTable(catalogue());
    EXPECT_TRUE(fillApplicationRows(*t, dict_, 150));
    EXPECT_TRUE(t->close());
    std::filesystem::create_directories(dir_.file("DATI/0001"));
    std::filesystem::create_directories(dir_.file("GEST"));
    std::filesystem::create_directories(dir_.file("LOC"));
  }
  const std::string& root() const { return dir_.path(); }
  std::string catalogue() const { return dir_.file("Tabfiles.dbf"); }
  std::string dataFile(const std::string& name) const { return dir_.file("DATI/0001/" + name); }
  const CDICT& dict() const { return dict_; }

  // Creates table n's file from its layout, with its tags in the dictionary's order unless `withIndex` is
  // false; then appends rows given as field=value texts.
  void create(int n, bool withIndex = true,
              const std::vector<std::map<std::string, std::string>>& rows = {}) const {
    const std::string path = toFileSystem(dir_.path() + "/" + folderOf(n) + dict_.GetName(n));
    xbase::CreateOptions replace;
    replace.replace = true;  // a file open under two numbers is made again for the second
    ASSERT_TRUE(xbase::Table::create(path, dict_.Struct(n), replace));
    auto t = fondaco::test::openTable(path, true);
    for (const auto& row : rows) {
      ASSERT_TRUE(t->append());
      for (const auto& [field, value] : row) {
        int i = t->fieldIndex(field);
        ASSERT_GE(i, 0) << field;
        ASSERT_TRUE(t->setFromText(static_cast<size_t>(i), value)) << field << "=" << value;
      }
    }
    ASSERT_TRUE(t->flush());
    if (withIndex) {
      auto keys = dict_.GetKey(n);
      auto tags = dict_.GetIndex(n);
      for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(t->createTag(tags[i], keys[i].expr)) << keys[i].expr;
    }
    ASSERT_TRUE(t->close());
  }

 private:
  std::string folderOf(int n) const {
    const std::string p = dict_.GetPath(n);
    if (p == "$xSYSTEM\\") return "GEST/";
    if (p == "$cLocale\\") return "LOC/";
    return "DATI/0001/";
  }
  fondaco::test::TempDir dir_;
  PathTemplates paths_;
  CDICT dict_;
};

}  // namespace fondaco::data::test
