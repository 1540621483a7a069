#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace tarvock
{

/** Where a rendered file (or a report, or a saved state) goes, written so that nothing already
    there is lost or damaged:
    - a regular file (or a new name) is written to a temporary file in the same folder and renamed
      into place only once complete, so a failed render leaves the old file as it was;
    - a symbolic link is followed and the file it names is replaced that way; the link stays;
    - anything else (a device, a FIFO) is written straight to, never replaced; where the data
      needs going back to finish a header and the target cannot seek, it is refused. */
class OutputTarget
{
public:
    enum class Kind
    {
        newFile,
        regularFile,
        pipe,   ///< FIFO or socket: cannot seek
        device, ///< character or block device: seeks if its driver does
    };

    OutputTarget() = default;
    ~OutputTarget();

    OutputTarget (const OutputTarget&) = delete;
    OutputTarget& operator= (const OutputTarget&) = delete;

    /** Follows links and checks the folder; nothing is created. Returns an error or empty. */
    juce::String resolve (const juce::File& requested);

    /** Opens for writing: the temporary file, or the target itself when it is not a regular file.
        needsSeek: the data must be finished by going back (a WAV header's length). */
    juce::String open (bool needsSeek);

    int descriptor() const { return fd; }

    /** Flushes to disk, closes and (for a regular file) renames into place. */
    juce::String commit();

    /** Drops a temporary file; a device or FIFO is only closed. */
    void abandon();

    /** The file that is finally written (the link's target for a link). */
    const std::string& path() const { return finalPath; }
    juce::String displayName() const { return requestedPath; }
    Kind kind() const { return targetKind; }
    bool exists() const { return targetKind != Kind::newFile; }

    /** Is this target the same file as path (same device and inode, through any links)? */
    bool isSameFileAs (const juce::File& other) const;

    /** Writes a whole block of bytes to a target the safe way. */
    static juce::String writeBytes (const juce::File& file, const void* data, size_t size);

private:
    juce::String requestedPath;
    std::string finalPath, temporaryPath;
    Kind targetKind = Kind::newFile;
    int fd = -1;
};

/** Same device and inode (links followed); false if either does not exist. */
bool isSameFile (const juce::File& a, const juce::File& b);

} // namespace tarvock
