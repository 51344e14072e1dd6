#pragma once
// One reply row: round avatar, name, relative time at the right, the reply text.

#include "features/questions/PingLunModel.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <QPointer>

class PingLunTableCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PingLunTableCell";
    // A one-line reply's row: rows are measured only as they come near the screen.
    static constexpr double kEstimatedHeight = 60;

    explicit PingLunTableCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                              const QString& reuseIdentifier = QString::fromLatin1(kReuseIdentifier),
                              QWidget* parent = nullptr);

    const PingLunFrameModelPtr& pingLunFrameM() const { return pingLunFrameM_; }
    void setPingLunFrameM(const PingLunFrameModelPtr& frame);

    ui::ImageView* iconImage() const { return iconImage_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::Label* timeLabel() const { return timeLabel_; }
    ui::Label* contentLabel() const { return contentLabel_; }

private:
    PingLunFrameModelPtr pingLunFrameM_;
    QPointer<ui::ImageView> iconImage_;
    QPointer<ui::Label> nameLabel_;
    QPointer<ui::Label> timeLabel_;
    QPointer<ui::Label> contentLabel_;
};
