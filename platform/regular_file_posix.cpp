#include "platform/regular_file_posix.h"

#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace codepregen {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "символическая ссылка";
  if (S_ISFIFO(mode)) return "именованный канал";
  if (S_ISSOCK(mode)) return "сокет";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "устройство";
  if (S_ISDIR(mode)) return "папка";
  return "файл особого рода";
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry;
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

std::string Permissions(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The group the operators share the folder through: the folder's own (it
// passes it on to new files), or the file's when the folder cannot be seen.
std::string SharingGroup(const std::string& path, const struct stat& file) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat st;
  return GroupName(stat(folder.c_str(), &st) == 0 ? st.st_gid : file.st_gid);
}

// The rights every shared file must keep, and the commands that give them
// back.
std::string GiveBackAdvice(const std::string& path, const struct stat& st) {
  const std::string group = SharingGroup(path, st);
  return "Файлы кодов и блокировок общей папки должны быть доступны группе " + group +
         " на чтение и запись и закрыты для остальных (права 0660). Администратору: chgrp " +
         group + " '" + path + "' && chmod 0660 '" + path + "'";
}

// The message names the file and the reason on one line; what the
// administrator should do is the failure's hint, shown where hints go.
[[noreturn]] void Fail(const FileOpening& how, const std::string& path, std::string reason,
                       int error, mode_t found, const std::string& advice = std::string()) {
  std::string message = how.refusal + path + ": " + reason;
  FileFailure failure(message, std::move(reason), error, found);
  failure.SetHint(advice);
  throw failure;
}

// The inode flags that refuse every write whatever the mode (chattr +i, +a),
// read through a descriptor that neither follows a link nor waits on a FIFO.
FileProtection ProtectionOf(const std::string& path) {
  FileProtection protection;
  const UniqueFd fd(OpenNoInterrupt(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  int flags = 0;
  if (!fd || ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return protection;
  protection.immutable = (flags & FS_IMMUTABLE_FL) != 0;
  protection.append_only = (flags & FS_APPEND_FL) != 0;
  return protection;
}

[[noreturn]] void FailWithError(const FileOpening& how, const std::string& path, int error) {
  Fail(how, path, std::strerror(error), error, 0);
}

[[noreturn]] void RefuseKind(const FileOpening& how, const std::string& path, mode_t mode) {
  Fail(how, path, std::string("это ") + KindOf(mode) + ", а не обычный файл", 0, mode & S_IFMT);
}

// After a failed open: when the path names something other than a regular
// file, that is the reason the operator needs (O_NOFOLLOW says only ELOOP, a
// FIFO without a reader ENXIO, a folder opened for writing EISDIR).
// Otherwise the system's reason, and for a shared file closed to this user
// whose it is and how it is set.
[[noreturn]] void FailToOpen(const FileOpening& how, const std::string& path, int error) {
  struct stat st;
  const bool seen = lstat(path.c_str(), &st) == 0;
  if (seen && !S_ISREG(st.st_mode)) RefuseKind(how, path, st.st_mode);
  std::string advice;
  if (how.shared && seen) advice = RefusedFileAdvice(path, error, st, ProtectionOf(path));
  Fail(how, path, std::strerror(error), error, 0, advice);
}

// Checks what an open descriptor names and makes it blocking again, as the
// callers expect of a regular file.
void KeepRegular(const UniqueFd& fd, const FileOpening& how, const std::string& path) {
  struct stat st;
  if (fstat(fd.get(), &st) != 0) FailWithError(how, path, errno);
  if (!S_ISREG(st.st_mode)) RefuseKind(how, path, st.st_mode);
  if (how.shared && st.st_nlink > 1) {
    Fail(how, path,
         "у файла " + std::to_string(st.st_nlink) +
             " имени (жёсткие ссылки): коды могли бы уйти под другим именем за пределы папки",
         0, 0,
         Ownership(st) + ".\nАдминистратору: найти другие имена (find / -xdev -samefile '" + path +
             "'), удалить лишние и проверить, кто мог прочитать коды через них");
  }
  if (how.shared && (st.st_mode & S_IRWXO) != 0) {
    Fail(how, path, "права " + Permissions(st.st_mode) + " открывают его всем пользователям", 0, 0,
         Ownership(st) + ".\n" + GiveBackAdvice(path, st));
  }
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    FailWithError(how, path, errno);
  }
}

}  // namespace

std::string Ownership(const struct stat& st) {
  return "владелец " + UserName(st.st_uid) + ", группа " + GroupName(st.st_gid) + ", права " +
         Permissions(st.st_mode);
}

std::string RefusedFileAdvice(const std::string& path, const int error, const struct stat& st,
                              const FileProtection& protection) {
  const std::string quoted = "'" + path + "'";
  const std::string ownership = Ownership(st) + ".\n";
  if (error == EACCES) return ownership + GiveBackAdvice(path, st);
  if (error == EROFS) {
    return ownership +
           "Файловая система, где лежит файл, смонтирована только для чтения: права файла тут ни "
           "при чём, запись закрыта для всех. Администратору: findmnt -T " +
           quoted +
           " покажет её, mount -o remount,rw с её точкой монтирования откроет её для записи";
  }
  if (error != EPERM) return std::string();
  if (protection.immutable) {
    return ownership +
           "Файл защищён от изменений атрибутом immutable (chattr +i): права файла тут ни при чём, "
           "писать в него не может никто, даже root. Администратору: lsattr " +
           quoted + " покажет атрибуты, chattr -i " + quoted + " снимет защиту";
  }
  if (protection.append_only) {
    return ownership +
           "Файл открыт только для дописывания атрибутом append-only (chattr +a), а генератор "
           "обрезает оборванную запись после сбоя. Администратору: lsattr " +
           quoted + " покажет атрибуты, chattr -a " + quoted + " снимет его";
  }
  return ownership +
         "Система отказала в операции (Operation not permitted) не из-за прав файла. "
         "Администратору: lsattr " +
         quoted +
         " покажет атрибуты файла (i, a); проверьте и политику безопасности системы (SELinux, "
         "AppArmor)";
}

OpenedFile OpenRegularFile(const std::string& path, const FileOpening& how) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for its other end, for
  // ever (with the lock held, for a code list file).
  const int flags = how.access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // Each round loses only to a file made or removed meanwhile by another
  // process; a bound keeps a pathological folder from holding us forever.
  for (int round = 0; round < 100; ++round) {
    OpenedFile opened;
    // An existing file is opened without O_CREAT: with fs.protected_regular
    // the system refuses O_CREAT on another user's file in a sticky folder,
    // although it would let us open it.
    opened.fd = UniqueFd(OpenNoInterrupt(path.c_str(), flags));
    if (opened.fd) {
      KeepRegular(opened.fd, how, path);
      return opened;
    }
    if (errno != ENOENT) FailToOpen(how, path, errno);
    if (!how.create) return opened;
    // O_EXCL never follows a symbolic link: a dangling one is EEXIST, and
    // the next round refuses it.
    opened.fd = UniqueFd(OpenNoInterrupt(path.c_str(), flags | O_CREAT | O_EXCL, how.mode));
    if (opened.fd) {
      // The umask may have taken the group's write bit away.
      if (fchmod(opened.fd.get(), how.mode) != 0) FailWithError(how, path, errno);
      KeepRegular(opened.fd, how, path);
      opened.created = true;
      return opened;
    }
    // Made by another process meanwhile: open that one.
    if (errno != EEXIST) FailToOpen(how, path, errno);
  }
  FailWithError(how, path, EEXIST);
}

}  // namespace codepregen
