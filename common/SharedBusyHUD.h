#pragma once
// One busy HUD for requests that start together (the search screen's two result
// pages): each holds it while its request runs. It shows (masked) whenever a hold is
// taken and nothing busy shows, and goes when the last hold is let go, unless a message
// has replaced it meanwhile. Main thread only.
//
//   busy_ = SharedBusyHUD::hold();   // a new search: take the new hold first...
//   ...
//   busy_.reset();                   // ...its reply or failure lets it go

#include <memory>

class SharedBusyHUD {
public:
    using Hold = std::shared_ptr<void>;
    static Hold hold();
    static int holders();
};
