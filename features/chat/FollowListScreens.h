#pragma once
// The follow lists: the people the user follows, the user's fans and the new fans.

#include "features/chat/FollowLists.h"
