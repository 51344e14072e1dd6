#pragma once
// Logout: the messaging engine is told first (it logs out, forgets its navigation answer
// and closes the user's store), then the settings of the signed-in user go ("user", the
// public-service consent decisions), the account instance is emptied,
// the picture caches are dropped, Documents and Caches are deleted, and the
// registration screen becomes the window's root, as at a start with nobody signed in.

#include "common/AccountSteps.h"

#include <QString>

#include <memory>

class ChatViewsKit;

namespace mine {

inline constexpr const char* kConsentSettingKey = "zv_mp_auth_dict";

// Over the kit of the screen that signs out.
void logoutCurrentAccount(ChatViewsKit& kit);

// The same sign-out, ending on the login screen (over registration) with `phone`
// filled in: a sign-in after a password change that did not succeed.
void signOutToLogin(ChatViewsKit& kit, const QString& phone);

// A changed password ends the sign-in (the service revoked its token): the notice shows and,
// `delayMs` later, the login screen signs in with `newPassword`, presented from the window's
// front screen whatever screen the person is on by then (the password screen may be gone);
// when that sign-in fails, the user is signed out on the login screen. The window's work,
// not the calling screen's. Nothing is presented once `change` is no longer the person's latest
// step on the account (signed out meanwhile, say).
void signInAgainWithNewPassword(std::shared_ptr<ChatViewsKit> kit, const QString& phone, const QString& newPassword,
                                const account::Step& change, int delayMs = 500);

// A sign-in token the server refused (common/TokenRefused): signed out to the login screen
// with the account's phone filled in, told why. Nothing when nobody is signed in.
void signInAgainAfterRefusal(ChatViewsKit& kit);

}  // namespace mine
