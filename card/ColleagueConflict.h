#pragma once

#include <QString>

// What a window says when a colleague changed a value while the user edited
// it, or deleted the row meanwhile: one wording and one question for the
// card's fields, page cells and project cells.
namespace colleague {

// " пользователь «name» dd.MM.yyyy hh:mm" for the last writer known from a
// journal; " другой пользователь" when `who` is empty (no journal row).
QString changedBy(const QString& who, const QString& when);

// "Пока вы редактировали, значение <what> изменил<by>: «<stored>»." - `what`
// is "ячейки" or "поля «caption»", `by` from changedBy.
QString changedMeanwhile(const QString& what, const QString& by, const QString& stored);

// The conflict's text with the user's own value, asked as Yes/No: true when
// the user writes his value over the colleague's.
bool writeMineOver(const QString& conflict, const QString& mine);

// A row the user edited that a colleague deleted meanwhile.
QString rowGone();

// A field of the card or a page column that an administrator deleted while
// the user's window showed it; `caption` as the window named it.
QString fieldDeleted(const QString& caption);

} // namespace colleague
