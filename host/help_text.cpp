#include "host/help_text.h"

#include "base/version_text.h"

namespace stampel::host {

std::string hostHelpText() {
    return R"(Usage: stampel [HOST OPTIONS] [--] [PROGRAM PARAMETERS...]
Change the date and time stamps of files and directories on FAT12, FAT16 and
FAT32 volumes (disk images, partitions inside them, block devices) in place.

Host options come first; the first argument that is not one, or a lone --,
ends them. The rest are the program's own parameters, its DOS command line;
one that begins with -- is refused.

Host options:
  --drive L=IMAGE       map drive L to the FAT volume in IMAGE, a file or a
                        block device: the whole image when it starts with a
                        boot sector, else its first FAT partition (on a GPT
                        disk the EFI system partition first), else the first
                        EFI boot image of an ISO 9660 image that holds one;
                        repeatable
  --drive L=IMAGE@N     partition N of a partitioned image: MBR 1-4 primary, 5
                        and up the logical drives of the extended partition;
                        GPT entry N; on an ISO image without a partition table,
                        boot image N of its El Torito catalog
  --drive L=IMAGE@@OFFSET
                        the volume starts OFFSET bytes into IMAGE (suffix K, M,
                        G, or S for 512-byte sectors), as mtools writes it
  --cd L:\PATH          the current directory of drive L (default: the root);
                        repeatable; the drive of the last --cd is the current
                        drive (default: the first --drive, else C:)
  --now "YYYY-MM-DD HH:MM:SS"
                        the date and time the program takes for now, also as
                        2024-05-06T07:08:09 or @SECONDS since 1970 in UTC (default:
                        local time, or SOURCE_DATE_EPOCH in UTC when it is set)
  --date-format mdy|dmy|ymd
                        the order of a whole date (default: from the locale's
                        date format; mdy in the C locale)
  --dos-version M.mm    the DOS version reported (default 7.10)
  --lock-timeout SECONDS
                        how long to wait for an image that another program
                        holds locked (default: MTOOLS_LOCK_TIMEOUT, else 30)
  --undo-log FILE       record every sector written in FILE (a new file)
  --undo FILE           put back what FILE recorded, then exit
  --image IMAGE         with --undo: put it back on IMAGE (moved or copied;
                        @N and @@OFFSET as with --drive) instead of the image
                        the log names
  --clamp               change a stamp only when the new one is earlier; every
                        other matching entry is "No change" (with
                        SOURCE_DATE_EPOCH and no date parts: clamp to it)
  --all-stamps          set the creation time and date and the last-access
                        date of each entry too, not only the time written;
                        with --clamp each of the three is clamped on its own
  --long-names          match the directories of the target path and its final
                        name also by the entries' long names, in any case, * and
                        ? over the whole name; a blank in a long name is a ?
                        ('C:\EFI\Microsoft\Boot\*.*', 'C:\readme?long?name.txt')
  --show-stamps         end each entry's line with its stamp before and after
                        the change ("No change" lines: the one stamp); with
                        --all-stamps the creation and access stamps too
  --codepage N          the DOS code page of the names on the volume and of
                        the program's texts (default 437; mtools and fsck.fat
                        take 850): 850, 852, 857, 860, 863, 865, 866, ...
  -h, --help            show this help and exit
  -V, --version         show the version and exit

Mapping drives, for example:
  stampel --drive A=floppy.img -- 'A:\*.*'
  stampel --drive C=disk.img@1 --cd 'C:\GAMES' -- /s /n
  stampel --drive C=sdcard.img@@1M -- /s year=1998 t=12:00 'C:\*.*'
  stampel --drive C=uefi-disk.img@2 -- /s d=01-01-2000 'C:\*.*'
  stampel --drive C=boot.iso -- /s 'C:\*.*'
Single quotes keep \ * ? and $ from the shell, which would take them itself.

Exit status: 0 done, 1 refused (nothing changed), 2 a disk failure during the
run, 3 standard output could not be written; after a run-time error, its error
number.

The program's own parameters (date parts, /s /n /d /c) are in its synopsis:
  stampel --drive A=floppy.img -- '/?'
)";
}

std::string versionText() { return stampel::versionText("stampel", STAMPEL_VERSION); }

}  // namespace stampel::host
