#pragma once
// The layout of one question row: every frame and the row height, computed once, on
// the first read (a table asks it when the row comes near the screen), then stored.
// The question text's lines come from the shared text layout cache; the row's label
// draws those same lines (questionLayout), so the text is laid out once a row.

#include "features/questions/StateModel.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TextLayout.h"

#include <memory>
#include <vector>

class StateFrameModel {
public:
    // Keeps the item; the row is laid out for the main screen's width on first read.
    void setStateM(const StateModelPtr& item);
    const StateModelPtr& stateM() const { return stateM_; }

    const ui::Rect& originalViewF() const { return laidOut().originalViewF_; }
    const ui::Rect& fromLabelF() const { return laidOut().fromLabelF_; }
    const ui::Rect& flagButtonF() const { return laidOut().flagButtonF_; }
    const ui::Rect& timeLabelF() const { return laidOut().timeLabelF_; }
    const ui::Rect& indicateLabelF() const { return laidOut().indicateLabelF_; }
    const ui::Rect& questionLabelF() const { return laidOut().questionLabelF_; }
    const ui::Rect& photosViewF() const { return laidOut().photosViewF_; }  // all zero without pictures
    double cellHeight() const { return laidOut().cellHeight_; }
    // The question text as measured for questionLabelF (null without an item).
    ui::TextLayoutPtr questionLayout() const;

    // One frame model per item, in order (a host's statusFromStatusFrame).
    static std::vector<std::shared_ptr<StateFrameModel>> framesFor(const std::vector<StateModelPtr>& items);

private:
    const StateFrameModel& laidOut() const
    {
        if (!laidOut_)
            layOut();
        return *this;
    }
    void layOut() const;

    StateModelPtr stateM_;
    mutable bool laidOut_ = true;  // nothing to lay out without an item
    mutable ui::Rect originalViewF_;
    mutable ui::Rect fromLabelF_;
    mutable ui::Rect flagButtonF_;
    mutable ui::Rect timeLabelF_;
    mutable ui::Rect indicateLabelF_;
    mutable ui::Rect questionLabelF_;
    mutable ui::Rect photosViewF_;
    mutable double cellHeight_ = 0;
    mutable double questionMaxWidth_ = 0;
};

using StateFrameModelPtr = std::shared_ptr<StateFrameModel>;
