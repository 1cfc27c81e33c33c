// The parts of the durable files that make no system call of their own.
#include "platform/durable_file_common.h"

namespace rdc::plat {

AppendFile::~AppendFile() { close(); }

bool AppendFile::append(const void* data, size_t bytes, std::string* error) {
    if (fd_ < 0) {
        if (error) *error = "file not open";
        return false;
    }
    return append_open(data, bytes, error);
}

namespace {

SecretFile too_large(const std::string& path, std::string* error) {
    if (error) *error = path + " is larger than " + std::to_string(detail::kSecretFileLimit) + " bytes";
    return SecretFile::TooLarge;
}

}  // namespace

SecretFile detail::read_secret_contents(const std::string& path, int64_t size, std::string* contents,
                                        std::string* error,
                                        const std::function<int64_t(char* buf, size_t room)>& read_some) {
    if (size > kSecretFileLimit) return too_large(path, error);
    contents->clear();
    char buf[kSecretFileLimit];
    for (;;) {
        const int64_t n = read_some(buf, sizeof buf);
        if (n < 0) return SecretFile::Unreadable;
        if (n == 0) return SecretFile::Ok;
        contents->append(buf, size_t(n));
        if (int64_t(contents->size()) > kSecretFileLimit) return too_large(path, error);
    }
}

}  // namespace rdc::plat
