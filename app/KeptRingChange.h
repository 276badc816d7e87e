#pragma once

#include "app/UnfinishedRingChange.h"

#include <QString>

#include <optional>

// The half-done chainring change of a meter during one connection: the settings file's record
// (UnfinishedRingChange), carried by the session too. A record the file could not take (a data
// folder that cannot be written) is carried alone, and is lost with the connection. Owned by the
// Sensor page.
class KeptRingChange
{
public:
    explicit KeptRingChange(const QString& dataFolder) : file(dataFolder) {}

    // Keeps `change` for meter `serial`, replacing any before it. False when the file could not take
    // it: the session carries it alone.
    bool keep(unsigned serial, const UnfinishedRingChange::Change& change);
    void keepSlope(unsigned serial, float slope);
    void forget(unsigned serial);
    // The change kept for meter `serial`: the file's, else the one the session carries alone.
    bool find(unsigned serial, UnfinishedRingChange::Change& change) const;
    const QString& fileName() const { return file.fileName(); }

    // The meter's ring and slope must be looked at again once it answers: a look at them was cut
    // short (the read-back of a step cut short, or the verification's ring read, went unanswered).
    bool lookAgain = false;

private:
    UnfinishedRingChange file;
    std::optional<UnfinishedRingChange::Change> carried; // the file could not take it
    unsigned carriedSerial = 0;
};
