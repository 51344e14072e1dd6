#pragma once
// The layout of one question row, computed once when its item is set: every frame and
// the row height, so that scrolling only reads stored numbers.

#include "features/questions/StateModel.h"
#include "platform/ui/Geometry.h"

#include <memory>
#include <vector>

class StateFrameModel {
public:
    // Keeps the item and lays the row out for the main screen's width.
    void setStateM(const StateModelPtr& item);
    const StateModelPtr& stateM() const { return stateM_; }

    const ui::Rect& originalViewF() const { return originalViewF_; }
    const ui::Rect& fromLabelF() const { return fromLabelF_; }
    const ui::Rect& flagButtonF() const { return flagButtonF_; }
    const ui::Rect& timeLabelF() const { return timeLabelF_; }
    const ui::Rect& indicateLabelF() const { return indicateLabelF_; }
    const ui::Rect& questionLabelF() const { return questionLabelF_; }
    const ui::Rect& photosViewF() const { return photosViewF_; }  // all zero without pictures
    double cellHeight() const { return cellHeight_; }

    // One frame model per item, in order (a host's statusFromStatusFrame).
    static std::vector<std::shared_ptr<StateFrameModel>> framesFor(const std::vector<StateModelPtr>& items);

private:
    StateModelPtr stateM_;
    ui::Rect originalViewF_;
    ui::Rect fromLabelF_;
    ui::Rect flagButtonF_;
    ui::Rect timeLabelF_;
    ui::Rect indicateLabelF_;
    ui::Rect questionLabelF_;
    ui::Rect photosViewF_;
    double cellHeight_ = 0;
};

using StateFrameModelPtr = std::shared_ptr<StateFrameModel>;
