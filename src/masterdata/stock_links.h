// What the articles and the parties open of the stock: the situation per warehouse, the parties of an article
// (and the articles of a party), the movements list. Those screens are built above the master data; the
// program gives them here when it starts. A link not given says "Non ancora disponibile".
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "archive/view.h"

namespace fondaco::masterdata {

struct StockLinks {
  // Of one article (its 21-character key): F8, F7 and F9 of the articles.
  std::function<void(archive::Host&, const std::string& articleKey)> situation, articleParties, articleMovements;
  // Of one customer ("C") or supplier ("F"): F7 and F9 of the parties.
  std::function<void(archive::Host&, const std::string& party, const std::string& role)> partyArticles, partyMovements;
  // The article selection of the warehouse's reports ("[ Intervalli filtro ]"): whether an article (its code,
  // family, subfamily and deactivation flag) is among those chosen; nothing when the user abandoned it. The
  // articles' listing asks it.
  using ArticleChoice = std::function<bool(const std::string& code, const std::string& family,
                                           const std::string& subfamily, const std::string& inactive)>;
  std::function<std::optional<ArticleChoice>(archive::Host&)> articleSelection;
  // The document screen on one document (its type and key): F9 of the movements list.
  std::function<void(archive::Host&, const std::string& type, const std::string& key)> document;
};
StockLinks& stockLinks();

// The article key (CodArt + Serie + Colore) of the article the list stands on.
std::string currentArticleKey(archive::CVIEW& view);

}  // namespace fondaco::masterdata
