// The user profiles of a test installation, made before the program starts, so that the real program's
// login finds MAIN with a password of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/password_hash.h"
#include "data/dictionary.h"
#include "support/test_support.h"
#include "xbase/file.h"

namespace fondaco::test {

// The password the tests' MAIN logs in with.
inline constexpr const char* kMainPassword = "prova123";

// The user profiles of an installation folder before the program starts: MAIN (level "0") with its own
// password, UT02 and UT03 (level "9") with `others`; access allowed, amounts in euro, deleted records hidden.
inline void makeProfiles(const std::string& root, const std::string& main = kMainPassword,
                         const std::string& others = "") {
  std::filesystem::create_directories(root + "/GEST");
  data::PathTemplates paths;
  data::CDATADICT dict(paths);
  const std::string path = root + "/GEST/Rete.dbf";
  ASSERT_TRUE(xbase::Table::create(path, dict.Struct(3)));
  auto t = openTable(path, true);
  const auto keys = dict.GetKey(3);
  const auto tags = dict.GetIndex(3);
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(t->createTag(tags[i], keys[i].expr));
  ASSERT_TRUE(t->setOrder(1));
  for (const char* id : {"MAIN", "UT02", "UT03"}) {
    const bool admin = std::string(id) == "MAIN";
    ASSERT_TRUE(t->append());
    auto set = [&t](const char* f, const std::string& v) {
      ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex(f)), v));
    };
    set("RT_id", id);
    set("RT_passw", pw::storedPassword(id, admin ? main : others, 15));
    set("RT_level", admin ? "0" : "9");
    set("RT_accesso", "S");
    set("RT_euro", "E");
    set("RT_cancel", "S");
    ASSERT_TRUE(t->setNumber(static_cast<size_t>(t->fieldIndex("TimerBrw")), 30));
    ASSERT_TRUE(t->setNumber(static_cast<size_t>(t->fieldIndex("RT_Total")), 1000));
  }
  ASSERT_TRUE(t->close());
}

// The profiles made as above unless the folder has them.
inline void ensureProfiles(const std::string& root) {
  if (!xbase::Env::posix()->resolve(root + "/GEST/Rete.dbf")) makeProfiles(root);
}

}  // namespace fondaco::test
