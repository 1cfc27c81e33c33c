// errno to Windows codes: the POSIX files use it for every failure, the
// Windows ones for what the C runtime reports.
#include "platform/file.h"

#include <cerrno>

namespace rdc::plat {

int32_t win_error_from_errno(int e) {
    switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;  // Windows refuses a directory the same way
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EWOULDBLOCK:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENXIO:
    case ENODEV: return ERROR_OPEN_FAILED;
#ifdef EDQUOT  // no quotas in Windows' C runtime
    case EDQUOT:
#endif
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP: return ERROR_INVALID_NAME;
    case EBUSY: return ERROR_BUSY;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EFAULT: return ERROR_NOACCESS;
    case EIO: return ERROR_IO_DEVICE;
    default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace rdc::plat
