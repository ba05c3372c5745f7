#pragma once

namespace mervalo {

class AppError;

// Errors are reported (by `fail` and `log_app_error`) to whoever installed a reporter: the
// console log installs the one that writes the "app_error" event, so that this bottom layer knows
// nothing of logging. Until then, as for every log event before the console is there, a report
// goes nowhere.
using AppErrorReporter = void (*)(AppError const&);
void install_app_error_reporter(AppErrorReporter);

}
