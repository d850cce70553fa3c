#pragma once

#include <QString>

class QWidget;

// The settings store's values about windows and their user.
namespace TDMFunction {

// Window geometry under \SOFTWARE\DEZ Averud\<window name>.
void wRegFormLoad(QWidget* window);
void wRegFormSave(QWidget* window);
// The mail user last chosen (CurrentEmailUser).
QString FindCurrentuser();

} // namespace TDMFunction
