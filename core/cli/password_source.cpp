#include "core/cli/password_source.h"

#include "platform/durable_file.h"
#include "core/protocol/password.h"

namespace rdc {

const char* const kPasswordHelp =
    "  --password TEXT   user password (the default password); visible to other\n"
    "                    users in the process list, so prefer one of:\n"
    "  --password-file PATH\n"
    "                    read the password from PATH (one trailing newline is\n"
    "                    dropped); refused unless only its owner may read it\n"
    "                    (chmod 600)\n"
    "  RADIOMETER_PASSWORD (environment)\n"
    "                    the password when neither option is given\n";

const char* password_options_conflict(const PasswordOptions& o) {
    return o.textGiven && o.fileGiven ? "--password and --password-file exclude each other" : nullptr;
}

PasswordChoice choose_password(const PasswordOptions& o, const char* environment) {
    PasswordChoice c;
    if (const char* conflict = password_options_conflict(o)) {
        c.error = conflict;
        return c;
    }
    if (o.fileGiven) {
        std::string text, why;
        if (plat::read_secret_file(o.file, &text, &why) != plat::SecretFile::Ok) {
            c.error = "password file refused: " + why;
            return c;
        }
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.find('\n') != std::string::npos) {
            c.error = "password file refused: " + o.file + " holds more than one line";
            return c;
        }
        c.password = text;
    } else if (o.textGiven) {
        c.password = o.text;
    } else if (environment && *environment) {
        c.password = environment;
    } else {
        c.password = kDefaultPassword;
    }
    c.ok = true;
    return c;
}

}  // namespace rdc
