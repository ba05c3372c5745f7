/*
 * Picks one of two fixed Hebrew texts by the error's kind alone. The error's own code and detail
 * do not reach the user, and both texts quote the same retry label and end with the support
 * address.
 */
#include "app/startup_dialog.h"

#include <fmt/format.h>

namespace mervalo::app {

std::string startup_failure_message(AppError const& error, std::string_view support_email)
{
    constexpr std::string_view kRetry = "ניסיון חוזר";
    if (error.kind() == ErrorKind::Encryption) {
        return fmt::format("כדי לפתוח את ההקלטות, מרוולו צריכה גישה למפתח ההצפנה שלה במחזיק המפתחות של המערכת.\n\n"
                           "לחצו על \"{}\", ואם המערכת מבקשת לפתוח את מחזיק המפתחות, הזינו את הסיסמה שלכם.\n\n"
                           "אם זה לא עוזר, כתבו לנו: {}",
            kRetry, support_email);
    }
    return fmt::format("קרתה תקלה בפתיחת הנתונים של מרוולו במחשב הזה.\n\n"
                       "לחצו על \"{}\". אם זה חוזר, כתבו לנו: {}",
        kRetry, support_email);
}

}
