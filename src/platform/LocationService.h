#pragma once

#include <string>
#include <vector>

namespace platform {

// One position the desktop's location service found.
struct LocationFix {
    double latitude = 0; // degrees
    double longitude = 0;
    double accuracy = 0; // horizontal, in metres
    bool operator==(const LocationFix&) const = default;
};

// What the location service reports, on the main loop and never from inside
// a call made to it.
class LocationServiceDelegate {
public:
    virtual ~LocationServiceDelegate() = default;
    // An update: the positions it carries, oldest first; none when the
    // service had none to give.
    virtual void didUpdateLocations(const std::vector<LocationFix>& fixes) = 0;
    // The service could not give a position: its own description.
    virtual void didFail(const std::string& description) = 0;
};

// The desktop's location service, for this program as a whole.
class LocationService {
public:
    virtual ~LocationService() = default;

    void setDelegate(LocationServiceDelegate* delegate) { m_delegate = delegate; }
    // Asks for one position of about a hundred metres. A request made while
    // an earlier one is open is answered by the same update.
    virtual void requestLocation() = 0;

protected:
    LocationServiceDelegate* delegate() const { return m_delegate; }

private:
    LocationServiceDelegate* m_delegate = nullptr;
};

} // namespace platform
