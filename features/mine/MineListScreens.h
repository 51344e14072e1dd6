#pragma once
// Screens of the mine tab's menu: the user's QR code, the favourites, the followed
// questions and the user's questions.

#include "features/mine/ErWeiMaViewController.h"
#include "features/mine/MineFollowAndFavourites.h"
#include "features/mine/TaDeLists.h"
