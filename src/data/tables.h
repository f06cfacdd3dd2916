// The tables by name: their fixed numbers (the catalogue's rows and the slots they open in), and the open
// and maintenance codes built from them, so that no code writes "017S" by hand.
#pragma once

#include <cstdio>
#include <string>

namespace fondaco::data::tables {

// System tables (shared system folder, the user's local folder, the management's setup).
inline constexpr int kCatalogue = 1;         // Tabfiles.dbf
inline constexpr int kSpecialFunctions = 2;  // AbiFunSp.dbf
inline constexpr int kProfiles = 3;          // Rete.dbf
inline constexpr int kManagements = 4;       // Gest.dbf
inline constexpr int kWindows = 5;           // Windows.dbf
inline constexpr int kWindowColumns = 6;     // Wincols.dbf
inline constexpr int kRights = 7;            // Usergrp.dbf
inline constexpr int kTableRights = 8;       // Userabil.dbf
inline constexpr int kHelp = 9;              // Help.dbf
inline constexpr int kTranslations = 10;     // Language.dbf
inline constexpr int kAttachments = 11;      // Scan.dbf
inline constexpr int kSetup = 13;            // Setup.dbf
// Application tables of a management.
inline constexpr int kCodeTables = 12;       // tabelle.dbf
inline constexpr int kParties = 14;          // anagr.dbf: customers, suppliers, agents
inline constexpr int kBanks = 15;            // banch.dbf
inline constexpr int kVatCodes = 16;         // taiva.dbf
inline constexpr int kArticles = 17;         // artic.dbf
inline constexpr int kComponents = 18;       // compo.dbf
inline constexpr int kPaymentTerms = 19;     // pagam.dbf
inline constexpr int kReasons = 20;          // causa.dbf
inline constexpr int kDocuments = 21;        // opera.dbf
inline constexpr int kRows = 22;             // movim.dbf
inline constexpr int kStock = 23;            // situa.dbf
inline constexpr int kLastNumbers = 24;      // ultnu.dbf
inline constexpr int kPartyArticles = 25;    // forsi.dbf
inline constexpr int kLayouts = 26;          // stam1.dbf
inline constexpr int kLayoutFields = 27;     // stam2.dbf
inline constexpr int kFamilies = 28;         // famig.dbf
inline constexpr int kRows3 = 31;            // movim.dbf again
inline constexpr int kSubfamilies = 32;      // sotto.dbf
inline constexpr int kWarehouses = 33;       // magaz.dbf
inline constexpr int kRows2 = 38;            // movim.dbf again
inline constexpr int kCarriers = 39;         // anagr.dbf again
inline constexpr int kDestinations = 50;     // destinaz.dbf
inline constexpr int kFulfilments = 87;      // evasioni.dbf
inline constexpr int kDocumentsPrint = 110;  // opera.dbf again
inline constexpr int kTowns = 111;           // Comuni.dbf
inline constexpr int kProvinces = 112;       // Province.dbf
inline constexpr int kOrderRows = 118;       // movord.dbf

// Open codes for KV_OPEN: the number in three digits, "S" shared or "E" exclusive.
inline std::string shared(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%03dS", n);
  return b;
}
inline std::string exclusive(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%03dE", n);
  return b;
}
// Maintenance codes for Indicizza: the number in three digits and the mode ("M", "A", "P").
inline std::string maintenance(int n, char mode) {
  char b[8];
  std::snprintf(b, sizeof b, "%03d%c", n, mode);
  return b;
}

}  // namespace fondaco::data::tables
