#pragma once

// What the probe module answers, for the loader's tests.
class ProbeModule {
public:
    virtual ~ProbeModule() = default;
    virtual int entries() const = 0;
    virtual int twice(int value) const = 0;
};
