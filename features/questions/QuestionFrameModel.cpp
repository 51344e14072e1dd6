/*
 * Works out every frame from the screen width and measured text sizes, each item placed below or
 * beside the one before it. A question's frames are all set inside setQuestionM. An answer's
 * frames wait for layOut, which the header's const accessors call on their first read; a mutable
 * flag marks them as done.
 */
#include "features/questions/QuestionFrameModel.h"

#include "common/Extensions.h"
#include "platform/ui/Font.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace {

ui::Size wrapped(const QString& text, double size, double maxW)
{
    return StringExtension::sizeWithFont(text, ui::Font::systemFont(size), maxW);
}

ui::Size oneLine(const QString& text, double size)
{
    return StringExtension::sizeWithFont(text, ui::Font::systemFont(size));
}

ui::Rect at(double x, double y, ui::Size s) { return {x, y, s.width, s.height}; }

}  // namespace

void QuestionFrameModel::setQuestionM(const QuestionModelPtr& question)
{
    *this = QuestionFrameModel();
    questionM_ = question;
    if (!question)
        return;
    const double W = ui::Window::mainScreenBounds().width;
    const QuestionModel& q = *question;

    titleLabF = at(10, 10, wrapped(q.question_title, 20, W - 10));
    const double y1 = titleLabF.maxY() + 10;
    nameLabelF = at(10, y1, oneLine(q.asker_name, 12));
    timeLabelF = at(nameLabelF.maxX() + 20, y1, oneLine(q.created(), 12));
    const double h = timeLabelF.height;
    seeImageF = {timeLabelF.maxX() + 20, y1, h, h};
    seeCountLabelF = {seeImageF.maxX() + 2.5, y1, 60, h};
    const QString content = q.question_content();
    descLabelF = at(10, seeCountLabelF.maxY() + 20, wrapped(content, 15, W - 10));
    // Without a description, the photos and share area start under the name line, not under the
    // empty description frame.
    const double B = content.isEmpty() ? nameLabelF.maxY() : descLabelF.maxY();

    double F = B;
    const QStringList photos = q.photoList();
    if (!photos.isEmpty()) {
        const double n = photos.size();
        // Each photo gets a square as wide as the content, plus 5 points: on a 375-point screen,
        // two photos take 2×355 + 2×5 = 720 points.
        photosViewF = {10, B + 20, W - 20, n * (W - 20) + n * 5};
        F = photosViewF.maxY();
    }
    shareViewF = {0, F + 20, W, W / 3};
    flagViewF = {10, shareViewF.maxY(), W - 20, 60};
    // The invite/report bar is three quarters of the screen and centred: on 375 points it is
    // 281.25 wide, and each button is (281.25−10)/2 = 135.625.
    const double I = W * 3 * 0.25;
    invRepViewF = {W * 0.5 - I * 0.5, flagViewF.maxY() + 10, I, 35};
    const double b = (I - 10) * 0.5;
    inviteBtnF = {0, 0, b, 35};
    reportBtnF = {b + 10, 0, b, 35};
    originalViewF = {0, 0, W, invRepViewF.maxY() + 5};
    cellHeight = invRepViewF.maxY() + 10 - 30;
}

void AnswerFrameModel::setAnswerM(const AnswerModelPtr& answer)
{
    *this = AnswerFrameModel();
    answerM_ = answer;
    // The flag is false only when there is an answer, so layOut never runs on a null record.
    laidOut_ = !answer;
}

void AnswerFrameModel::layOut() const
{
    // Set before the work, so layOut runs at most once for each answer until setAnswerM resets the
    // model.
    laidOut_ = true;
    const double W = ui::Window::mainScreenBounds().width;
    const AnswerModel& a = *answerM_;

    iconViewF_ = {10, 10, 40, 40};
    const double x0 = iconViewF_.maxX() + 10;
    nameLabelF_ = at(x0, 10, oneLine(a.answerer_name, 13));
    timeLabelF_ = at(x0, nameLabelF_.maxY() + 10, oneLine(a.answer_time(), 10));
    // Content starts below whichever ends lower, the 40-point icon (bottom at 50) or the time
    // line, so it never overlaps the icon.
    const double t = std::max(iconViewF_.maxY(), timeLabelF_.maxY());
    contentLabelF_ = at(x0, t + 10, wrapped(a.answer_content, 13, W - x0 - 10));
    const double v = contentLabelF_.maxY() + 10;
    agreeLabelF_ = at(10, v, oneLine(QStringLiteral("赞"), 13));
    voteButtonF_ = {agreeLabelF_.maxX(), v - 5, 100, 25};
    adoptImageF_ = {voteButtonF_.maxX(), v, 50, 15};
    answerLabF_ = {W - 80, v - 5, 80, 25};
    // The row ends 10 points under the 25-point vote button, which sits 5 points above the like
    // line.
    cellHeight_ = voteButtonF_.maxY() + 10;
}
