#pragma once
// Where a command-line tool takes the user password from, in this order:
// --password-file PATH (the file must be the owner's alone), --password TEXT,
// the RADIOMETER_PASSWORD environment variable, the default password. A
// file or the environment keeps the password out of the process list.
#include <string>

namespace rdc {

constexpr const char* kPasswordEnvironment = "RADIOMETER_PASSWORD";

struct PasswordOptions {
    bool textGiven = false;
    std::string text;  // --password
    bool fileGiven = false;
    std::string file;  // --password-file
};

struct PasswordChoice {
    bool ok = false;
    std::string password;
    std::string error;  // !ok: why, for the operator
};

// Both --password and --password-file given: the complaint; else nullptr.
const char* password_options_conflict(const PasswordOptions& options);

// `environment` is the variable's value, nullptr when unset; an empty value
// counts as unset.
PasswordChoice choose_password(const PasswordOptions& options, const char* environment);

// The option lines for a --help text.
extern const char* const kPasswordHelp;

}  // namespace rdc
