#pragma once

/** The one place that reads the process environment. Never instantiated. */
class Environment
{
public:
    Environment() = delete;

    /** True exactly when "VRX_TEST" is "gitlab" (whole string, case-sensitive).
        Read afresh on every call. */
    static bool isCI();
};
