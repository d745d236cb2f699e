#include "online/KnownExamples.h"

#include "online/Examples.h"

namespace online {

bool KnownExamples::isKnownExample(const std::string& exampleId) const
{
    return Examples::catalogExamples().contains(exampleId);
}

} // namespace online
