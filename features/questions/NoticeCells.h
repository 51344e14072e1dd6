#pragma once
// The rows of the five notice lists and of the activity feed. Each fills every view
// again whenever its record is set, so a reused row shows nothing of its last record.

#include "features/questions/NoticeRecords.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <QPointer>

// A row of pictures loaded from addresses and labels.
class NoticeCell : public ui::TableViewCell {
public:
    using ui::TableViewCell::TableViewCell;

protected:
    ui::Label* addLabel(double fontSize, int lines = 1);
    ui::ImageView* addImage(double cornerRadius = 0);
    // Loads `address` with the placeholder picture, which stays when it fails.
    static void loadPicture(ui::ImageView* view, const QString& address);
    // The question's picture when `shown`, else its title on the pink ground.
    static void showPictureOrTitle(ui::ImageView* picture, ui::Label* title, const NoticeRecord& r, bool shown);
};

// What a row about one answer to a question shows.
struct AnswerRow {
    QString who;  // the first line
    QString time;
    QString picture;  // the question's first picture address
    QString title;
    QString answer;
    bool liked = false;
    QString votecount;
    bool adopted = false;
    QString replycount;
};

// A row about one answer: who and when, the question's picture and title, the answer
// (wrapped at the width minus 20 in 14 points), likes, the adoption mark and the reply
// count. The row leaves a 10-point band of the table above it.
class AnswerRowCell : public NoticeCell {
public:
    AnswerRowCell(ui::TableViewCellStyle style, const QString& id, QWidget* parent);
    void fillRow(const AnswerRow& row);
    void setFrame(const ui::Rect& frame) override;
    void layoutSubviews() override;

    QPointer<ui::Label> userNameLab, timeLab, answerLab, titleLab, votecountLab, replycountLab;
    QPointer<ui::ImageView> iconImage, voteImage, adoptImage;
    QPointer<ui::View> bgView;
};

class GuanZhuQuestionCell : public AnswerRowCell {
public:
    GuanZhuQuestionCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, const QString& id = {},
                        QWidget* parent = nullptr)
        : AnswerRowCell(style, id, parent)
    { }
    const std::shared_ptr<GuanZhuQuestionModel>& guanZhuM() const { return guanZhuM_; }
    void setGuanZhuM(const std::shared_ptr<GuanZhuQuestionModel>& m);

private:
    std::shared_ptr<GuanZhuQuestionModel> guanZhuM_;
};

// The row leaves a 10-point band of the table above it.
class YaoQingQuestionCell : public NoticeCell {
public:
    YaoQingQuestionCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, const QString& id = {},
                        QWidget* parent = nullptr);
    const std::shared_ptr<YaoQingQuestionModel>& yaoQingM() const { return yaoQingM_; }
    void setYaoQingM(const std::shared_ptr<YaoQingQuestionModel>& m);
    void setFrame(const ui::Rect& frame) override;
    void layoutSubviews() override;

    QPointer<ui::ImageView> iconImage, iconPicture;
    QPointer<ui::Label> nameLabel, timeLabel, titleLab;
    QPointer<ui::View> bgView;

private:
    std::shared_ptr<YaoQingQuestionModel> yaoQingM_;
};

class HuiFuQuestionCell : public NoticeCell {
public:
    HuiFuQuestionCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, const QString& id = {},
                      QWidget* parent = nullptr);
    const std::shared_ptr<HuiFuQuestionModel>& huiFuM() const { return huiFuM_; }
    void setHuiFuM(const std::shared_ptr<HuiFuQuestionModel>& m);
    void layoutSubviews() override;

    QPointer<ui::ImageView> iconImage, iconPicture;
    QPointer<ui::Label> nameLabel, replyLabel, replytime, titleLab;

private:
    std::shared_ptr<HuiFuQuestionModel> huiFuM_;
};

// A row about something another user did to the user's answer: avatar, name, a mark in
// the middle, the time, and the question's picture (an address beginning "http") or
// else its title on the pink ground.
class MarkedNoticeCell : public NoticeCell {
public:
    MarkedNoticeCell(ui::TableViewCellStyle style, const QString& id, QWidget* parent, ui::View* mark);
    void layoutSubviews() override;

    QPointer<ui::ImageView> iconImage, iconPicture;
    QPointer<ui::Label> nameLabel, timeLabel, titleLab;

protected:
    void fillRow(const NoticeRecord& r);

private:
    QPointer<ui::View> mark_;
};

class TongYiQuestionCell : public MarkedNoticeCell {
public:
    TongYiQuestionCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, const QString& id = {},
                       QWidget* parent = nullptr);
    const std::shared_ptr<TongYiQuestionModel>& tongYiM() const { return tongYiM_; }
    void setTongYiM(const std::shared_ptr<TongYiQuestionModel>& m);

    QPointer<ui::Button> voteButton;

private:
    TongYiQuestionCell(ui::TableViewCellStyle style, const QString& id, QWidget* parent, ui::Button* vote);
    std::shared_ptr<TongYiQuestionModel> tongYiM_;
};

class CaiNaQuestionCell : public MarkedNoticeCell {
public:
    CaiNaQuestionCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, const QString& id = {},
                      QWidget* parent = nullptr);
    const std::shared_ptr<CaiNaQuestionModel>& caiNaM() const { return caiNaM_; }
    void setCaiNaM(const std::shared_ptr<CaiNaQuestionModel>& m);

    QPointer<ui::ImageView> adoptImage;

private:
    CaiNaQuestionCell(ui::TableViewCellStyle style, const QString& id, QWidget* parent, ui::ImageView* adopt);
    std::shared_ptr<CaiNaQuestionModel> caiNaM_;
};
