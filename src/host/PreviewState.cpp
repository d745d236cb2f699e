#include "host/PreviewState.h"

namespace host {

void PreviewState::clear()
{
    m_request.reset();
    m_itemId.reset();
    m_placed = false;
}

} // namespace host
