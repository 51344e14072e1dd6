#pragma once
// An option button that counts its taps: an odd count means chosen. It shows one
// option; its count and chosen look stay when it is given another.

#include "features/tools/ShaiXuanModels.h"
#include "features/tools/ZhengZhuangModels.h"
#include "platform/ui/Button.h"

class ZZButton : public ui::Button {
public:
    explicit ZZButton(QWidget* parent = nullptr);

    int num() const { return num_; }
    void setNum(int num) { num_ = num; }

    const zhengzhuagnModelPtr& zhengzhuangM() const { return zhengzhuangM_; }
    // Shows the symptom: its name as title, black, white when chosen.
    void setZhengzhuangM(zhengzhuagnModelPtr option);

    const ShaiXuanListModelPtr& ShaiXuanListM() const { return ShaiXuanListM_; }
    // Shows the filter option: its name as title, black, white when chosen.
    void setShaiXuanListM(ShaiXuanListModelPtr option);

    // Titles that do not fit wrap over the whole button.
    void setWrapsTitle(bool wraps);
    void layoutSubviews() override;

private:
    int num_ = 0;
    bool wraps_ = false;
    zhengzhuagnModelPtr zhengzhuangM_;
    ShaiXuanListModelPtr ShaiXuanListM_;
};
