#include "core/Ed25519.h"

#include "core/HttpEngine.h"

namespace core {

bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature)
{
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    // A module that can't be loaded checks nothing: the signature is refused.
    auto engine = httpEngine();
    return engine.has_value() && engine.value()->verifyEd25519(publicKey, message, signature);
}

} // namespace core
