/*
 * Writes output files so that an existing file is replaced only by a complete one. resolve()
 * follows symbolic links by hand to the file that will finally be written and sorts it into a
 * Kind. open() then either creates a hidden temporary file in the same folder, for a new or
 * regular file, or opens a device or pipe in place. commit() syncs, closes and renames the
 * temporary file over the target, while abandon() closes the descriptor and deletes any temporary
 * file. The destructor calls abandon(), so a target dropped before commit() leaves the old file
 * untouched; writeBytes runs the whole resolve, open, write and commit sequence for one buffer.
 */
#include "tools/render/OutputTarget.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvock
{

namespace
{
    // The number of links followed before giving up; this limit also ends a loop of links that
    // point back at one another.
    constexpr int maxLinkDepth = 40;

    juce::String errnoText (int error) { return juce::String (std::strerror (error)); }

    // With no slash, a bare name lives in '.', and a name directly under the root lives in '/'.
    // For example, 'a/b/c' gives 'a/b' and '/x' gives '/'.
    std::string parentOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        if (slash == std::string::npos)
            return ".";
        return slash == 0 ? std::string ("/") : path.substr (0, slash);
    }

    // Everything after the last slash, or the whole path when there is none: 'a/b/c' gives 'c'.
    std::string nameOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }

    /** The permissions a newly created file gets: the usual 0666 less the process's umask. */
    mode_t newFileMode()
    {
        static mode_t mode = 0644;
        static std::once_flag once;
        std::call_once (once, []
        {
            // The umask can only be read by setting it, so it is set to 0 and put back at once, a
            // single time per process. With a mask of 022 the mode is 0666 & ~022 = 0644.
            const auto mask = ::umask (0);
            ::umask (mask);
            mode = (mode_t) (0666 & ~mask);
        });
        return mode;
    }
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Destruction without commit() discards any temporary file, so every early return from a caller
// leaves the old output as it was.
OutputTarget::~OutputTarget() { abandon(); }

juce::String OutputTarget::resolve (const juce::File& requested)
{
    // Kept so that messages name the path the user gave, not the place the links led to.
    requestedPath = requested.getFullPathName();
    std::string current = requestedPath.toStdString();
    struct stat st {};

    // Whatever the path leads to, links followed. A device or FIFO is opened by the path as
    // given: links like /dev/stdout lead to names that are no paths at all.
    if (::stat (current.c_str(), &st) == 0 && ! S_ISREG (st.st_mode) && ! S_ISDIR (st.st_mode))
    {
        // Sockets count as pipes because neither can seek; every other special file counts as a
        // device.
        targetKind = (S_ISFIFO (st.st_mode) || S_ISSOCK (st.st_mode)) ? Kind::pipe : Kind::device;
        finalPath = current;
        return {};
    }

    // Follow the chain of links by hand: realpath() fails on a link to a file not yet written.
    for (int depth = 0;; ++depth)
    {
        // lstat looks at the link itself, so each pass moves one hop along the chain. ENOENT at
        // any hop, including the target of a dangling link, means that name will be created, and
        // it becomes finalPath.
        if (::lstat (current.c_str(), &st) != 0)
        {
            if (errno != ENOENT)
                return "cannot use '" + requestedPath + "' as output: " + errnoText (errno);

            targetKind = Kind::newFile;
            break;
        }

        if (! S_ISLNK (st.st_mode))
        {
            if (S_ISDIR (st.st_mode))
                return "output '" + requestedPath + "' is a folder";

            targetKind = S_ISREG (st.st_mode) ? Kind::regularFile
                         : (S_ISFIFO (st.st_mode) || S_ISSOCK (st.st_mode)) ? Kind::pipe
                                                                             : Kind::device;
            break;
        }

        // Checked only when yet another link is found: the chain may hold 40 links, and the 41st
        // is refused.
        if (depth >= maxLinkDepth)
            return "output '" + requestedPath + "': too many levels of symbolic links";

        // A link's st_size is the length of its target text, and the extra room allows for a link
        // that changed since lstat. readlink adds no terminating zero, so the string is cut to the
        // returned count.
        std::string link ((size_t) st.st_size + 256, '\0');
        const auto n = ::readlink (current.c_str(), link.data(), link.size());
        if (n < 0)
            return "cannot follow the link '" + requestedPath + "': " + errnoText (errno);
        link.resize ((size_t) n);
        // A relative link target counts from the folder that holds the link, not from the working
        // directory. For example, 'out/x.wav' pointing to 'take.wav' continues at 'out/take.wav'.
        current = link.front() == '/' ? link : parentOf (current) + "/" + link;
    }

    finalPath = current;
    const auto folder = parentOf (finalPath);
    struct stat folderStat {};

    // Only the final folder is checked, because the temporary file is created there and renamed
    // within it.
    if (::stat (folder.c_str(), &folderStat) != 0 || ! S_ISDIR (folderStat.st_mode))
        return "output folder '" + juce::String (folder) + "' does not exist";

    // rename() needs write access to the folder, not to the file, so a read-only file is refused
    // here instead of being silently replaced.
    if (targetKind == Kind::regularFile && ::access (finalPath.c_str(), W_OK) != 0)
        return "output '" + requestedPath + "' is read-only; it was left as it is";

    return {};
}

juce::String OutputTarget::open (bool needsSeek)
{
    // Closes any earlier descriptor and deletes any earlier temporary file, so open() may be
    // called again on the same target.
    abandon();

    if (targetKind == Kind::newFile || targetKind == Kind::regularFile)
    {
        // The temporary file sits beside the final one so that rename() stays on one file system.
        // The leading dot hides it, and mkstemp replaces the six X's with a unique suffix, for
        // example '/out/.mix.wav.a1B2c3'.
        auto pattern = parentOf (finalPath) + "/." + nameOf (finalPath) + ".XXXXXX";
        fd = ::mkstemp (pattern.data());

        if (fd < 0)
            return "cannot create a file in '" + juce::String (parentOf (finalPath)) + "': " + errnoText (errno);

        temporaryPath = pattern;

        // mkstemp makes 0600; the result should carry what the old file had, or what a new one gets.
        struct stat st {};
        const auto mode = (targetKind == Kind::regularFile && ::stat (finalPath.c_str(), &st) == 0) ? (mode_t) (st.st_mode & 07777)
                                                                                                     : newFileMode();
        ::fchmod (fd, mode);
        return {};
    }

    const auto what = targetKind == Kind::pipe ? juce::String ("a FIFO or socket") : juce::String ("a device");

    // Refused before any open() call, so a pipe that cannot take the format is never opened at
    // all.
    if (needsSeek && targetKind == Kind::pipe)
        return "output '" + requestedPath + "' is " + what + ", which cannot go back to finish the file's header; "
               "it was left as it is (write a streaming format there: --format flac, ogg, opus or mp3)";

    // Not a regular file: written in place (no O_CREAT, no O_TRUNC), never replaced.
    fd = ::open (finalPath.c_str(), O_WRONLY | O_CLOEXEC);

    if (fd < 0)
        return "cannot open '" + requestedPath + "' for writing: " + errnoText (errno);

    // A device is opened and then tested: lseek fails on one that cannot seek, and the descriptor
    // is then closed rather than kept.
    if (needsSeek && ::lseek (fd, 0, SEEK_CUR) < 0)
    {
        ::close (fd);
        fd = -1;
        return "output '" + requestedPath + "' is " + what + " that cannot seek, so the file's header cannot be finished; "
               "it was left as it is (write a streaming format there: --format flac, ogg, opus or mp3)";
    }

    return {};
}

juce::String OutputTarget::commit()
{
    // Calling commit() without a successful open() gives an error instead of a rename.
    if (fd < 0)
        return "output '" + requestedPath + "' was not open";

    juce::String error;

    // fsync runs only for a temporary file, so the data is on disk before the rename makes it
    // visible; a device or pipe is simply closed.
    if (! temporaryPath.empty() && ::fsync (fd) != 0)
        error = "writing '" + requestedPath + "' failed: " + errnoText (errno);

    // close() can report a delayed write failure, but the first error found is the one kept.
    if (::close (fd) != 0 && error.isEmpty())
        error = "writing '" + requestedPath + "' failed: " + errnoText (errno);

    fd = -1;

    // A device or pipe has no temporary file and ends here. On any error, abandon() deletes the
    // temporary file so the old file stays.
    if (temporaryPath.empty() || error.isNotEmpty())
    {
        abandon();
        return error;
    }

    // The temporary file replaces the final name in one step, and a link that pointed at that name
    // still does.
    if (::rename (temporaryPath.c_str(), finalPath.c_str()) != 0)
    {
        error = "cannot move the finished file to '" + requestedPath + "': " + errnoText (errno);
        abandon();
        return error;
    }

    // Cleared so that the destructor's abandon() has nothing left to delete.
    temporaryPath.clear();
    return {};
}

void OutputTarget::abandon()
{
    if (fd >= 0)
    {
        ::close (fd);
        fd = -1;
    }

    if (! temporaryPath.empty())
    {
        ::unlink (temporaryPath.c_str());
        temporaryPath.clear();
    }
}

bool OutputTarget::isSameFileAs (const juce::File& other) const
{
    // A target that does not exist yet cannot be any other file, so no stat is needed.
    return exists() && isSameFile (juce::File (juce::String (finalPath)), other);
}

juce::String OutputTarget::writeBytes (const juce::File& file, const void* data, size_t size)
{
    // A local target, so any early return below lets its destructor delete the temporary file.
    OutputTarget target;

    if (auto error = target.resolve (file); error.isNotEmpty())
        return error;
    if (auto error = target.open (false); error.isNotEmpty())
        return error;

    auto* bytes = static_cast<const char*> (data);

    // write() may take fewer bytes than asked, so the loop resumes where it stopped, and a call
    // interrupted by a signal is simply repeated.
    while (size > 0)
    {
        const auto n = ::write (target.fd, bytes, size);

        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written also counts as failure, so the loop cannot spin without progress.
        if (n <= 0)
            return "writing '" + file.getFullPathName() + "' failed: " + errnoText (errno);

        bytes += n;
        size -= (size_t) n;
    }

    return target.commit();
}

} // namespace tarvock
