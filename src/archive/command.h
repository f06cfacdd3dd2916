// Command descriptors (`ClsCmd`): a button of a window's bar, an entry of its right-click menu and a key, all
// at once; and folder descriptors (`ClsFold`): one page of a form.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace fondaco::archive {

class CWin;
class CVIEW;
class CEditFld;

struct ClsCmd {
  // The action: the window, the module (null outside one) and the current field or column (may be null).
  using Action = std::function<void(CWin&, CVIEW*, CEditFld*)>;

  ClsCmd() = default;
  // The list form of the configuration callbacks: caption, key, action, message, available when there is no
  // record, enabled, image, text shown when disabled.
  ClsCmd(std::string descr, int hot, Action block, std::string msg = "", bool actEof = false,
         std::variant<bool, std::function<bool()>> abil = true, std::string bmp = "", std::string msgAbi = "")
      : cDescr(std::move(descr)),
        nHot(hot),
        bBlock(std::move(block)),
        cMsg(std::move(msg)),
        lActEof(actEof),
        blAbil(std::move(abil)),
        cBmp(std::move(bmp)),
        cMsgAbi(std::move(msgAbi)) {}

  bool enabled() const {
    if (lDisabled) return false;
    if (const bool* b = std::get_if<bool>(&blAbil)) return *b;
    const auto& f = std::get<std::function<bool()>>(blAbil);
    return !f || f();
  }

  std::string cDescr;
  int nHot = 0;
  Action bBlock;
  std::string cMsg;
  bool lActEof = false;
  std::variant<bool, std::function<bool()>> blAbil = true;
  std::string cBmp, cMsgAbi;
  std::function<void()> bRef;
  bool lVisible = true, lDisabled = false, lUseCSub = true;
  bool lMenuOnly = false;  // an entry of the right-click menu only, without a button
  bool lKeyOnly = false;   // a key only, without a button or a menu entry
};

// One entry of a label table: {field name, heading, picture, width}; empty picture and zero width keep what
// the field has.
struct Label {
  std::string name, heading, picture;
  int width = 0;
};

struct ClsFold {
  std::string cCaption = "&Generale";
  std::vector<Label> aFields;
  std::vector<std::string> aGroups;
  int nFlds = 0;
};

// A label table: labels, folders of labels, or bare field names.
using LabelEntry = std::variant<Label, ClsFold, std::string>;
using LabelTable = std::vector<LabelEntry>;

// A command whose work is not built yet: shown, disabled, saying `why` ("Non ancora disponibile").
ClsCmd notYet(std::string caption, int key, std::string msg, std::string image,
              std::string why = "Non ancora disponibile");

}  // namespace fondaco::archive
