#pragma once
// Logout: the messaging engine is told first (it logs out, forgets its navigation answer
// and closes the user's store), then the settings of the signed-in user go ("user", the
// public-service consent decisions), the account instance is emptied,
// the picture caches are dropped, Documents and Caches are deleted, and the
// registration screen becomes the window's root, as at a start with nobody signed in.

#include <QString>

class ChatViewsKit;

namespace mine {

inline constexpr const char* kConsentSettingKey = "zv_mp_auth_dict";

// Over the kit of the screen that signs out.
void logoutCurrentAccount(ChatViewsKit& kit);

// The same sign-out, ending on the login screen (over registration) with `phone`
// filled in: a sign-in after a password change that did not succeed.
void signOutToLogin(ChatViewsKit& kit, const QString& phone);

}  // namespace mine
