#pragma once
// The document of the single-document pattern: the program keeps no document data, so it only
// marks the place the pattern gives it.
class CTelvDoc {
public:
    CTelvDoc() = default;
    virtual ~CTelvDoc() = default;
};
