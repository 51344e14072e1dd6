#pragma once
// What a person typed, as a form submits it. A text a reader sees nothing of (blanks,
// characters drawn as nothing, a braille blank, a lone combining mark: pf::showsNothing)
// is no text: every form that sends what was typed asks here, and refuses it as it
// refuses an empty one, with the same words; what may be left empty is kept or sent as
// an empty text.
//
//   if (ui::nothingTyped(field->text(), QStringLiteral("请输入搜索内容!")))
//       return;

#include <QString>
#include <QStringView>

namespace ui {

// Whether `typed` counts as nothing typed. When it does and the form has words for an
// empty text (`emptyMessage`), they show in the info notice.
bool nothingTyped(QStringView typed, const QString& emptyMessage = {});

// What is kept or sent of a text that may be left empty (a question's detail, a chat's
// draft): the text as typed, or an empty one when it counts as nothing typed.
QString keptTyped(const QString& typed);

}  // namespace ui
