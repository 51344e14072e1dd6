/*
 * Turns one feed item into the shared answer row's fields.
 */
#include "features/questions/DongTaiCell.h"

void DongTaiCell::setDongTaiM(const DongTaiModelPtr& m)
{
    dongTaiM_ = m;
    // A null item is kept but leaves the row's old content shown.
    if (!m)
        return;
    const QString who = (m->isquestion ? QStringLiteral("来自%1问题") : QStringLiteral("来自%1回答")).arg(m->focususer);
    fillRow({who, m->created(), m->question_image().value_or(QString()), m->question_title, m->answer, m->isvote,
             m->votecount, m->isadopt, m->replaycount});
}
