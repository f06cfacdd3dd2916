// Every window number of the program in one place: a window's saved place, size, colours and columns are
// kept in the user's window table under its number, so two windows must never share one. The start-up check
// of the screens refuses a number used twice.
#pragma once

namespace fondaco::archive::windows {

// The browse, edit form, free search and detail panel of one screen.
struct Numbers {
  int browse = 0, edit = 0, search = 0, panel = 0;
};

inline constexpr Numbers kWindowTable{17, 18, 19, 0};
inline constexpr Numbers kManagements{21, 22, 0, 0};
inline constexpr Numbers kProfiles{23, 24, 0, 0};
inline constexpr Numbers kSpecialFunctions{26, 27, 0, 0};
inline constexpr Numbers kRights{29, 30, 0, 0};
inline constexpr Numbers kTableRights{31, 32, 33, 0};
inline constexpr Numbers kCodeTables{36, 37, 38, 0};
inline constexpr Numbers kWarehouses{61, 62, 63, 0};
inline constexpr Numbers kFamilies{64, 65, 66, 0};
inline constexpr Numbers kSubfamilies{67, 68, 69, 0};
inline constexpr Numbers kBanks{73, 74, 75, 0};
inline constexpr Numbers kVatCodes{76, 77, 78, 0};
inline constexpr Numbers kArticles{79, 80, 81, 82};
inline constexpr Numbers kReasons{87, 88, 89, 90};
inline constexpr Numbers kLastNumbers{106, 107, 108, 0};
// The setup data: its form alone.
inline constexpr Numbers kSetup{0, 25, 0, 0};
inline constexpr Numbers kPaymentTerms{83, 84, 85, 86};
inline constexpr Numbers kDestinations{181, 182, 183, 0};
// The parties: customers and suppliers have windows of their own; carriers and the list of every party share
// theirs.
inline constexpr Numbers kCustomers{369, 370, 371, 0};
inline constexpr Numbers kSuppliers{372, 373, 374, 0};
inline constexpr Numbers kCarriers{70, 71, 72, 0};

// Prompt dialogs that keep their place.
inline constexpr int kArticleFilter = 212;

}  // namespace fondaco::archive::windows
