/*
 * what() rebuilds ASCII text each call; the pointer lasts until the next.
 */
#include <quenra/Exception.h>

namespace Quenra {

Exception::~Exception() = default;

const char* Exception::what() const noexcept {
    mAscii = mMessage.buildAscii();
    return mAscii.c_str();
}

} // namespace Quenra
