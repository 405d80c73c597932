#pragma once

// The bases of the host's histogram and curve panes. The library calls nothing on them, so the host adds the
// operations.

class IKXHistogramProvider {
public:
    virtual ~IKXHistogramProvider() = default;
};

class IKXHistogramListener {
public:
    virtual ~IKXHistogramListener() = default;
};

class IKXCurvePaneTools {
public:
    virtual ~IKXCurvePaneTools() = default;
};
