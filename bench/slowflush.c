/* A file system of one file whose flushes are as slow as a real disk's.
 *
 *     slowflush IMAGE DELAY_US MOUNTPOINT [FUSE OPTIONS]
 *
 * MOUNTPOINT shows one regular file, MOUNTPOINT/disk.img, whose bytes are IMAGE's: reads and
 * writes go straight through with pread and pwrite. Each fsync of it (a loop device attached to it
 * sends one for every flush the file system above asks for) is an fdatasync of IMAGE followed by
 * DELAY_US microseconds of sleep, so a loop device over it behaves like a disk whose cache flush
 * takes that long: about 2000 for an SSD, 10000 to 20000 for a spinning disk. Flushes are taken one
 * at a time, as one disk does. FUSE's flush operation is close(), not a request for durability, so
 * it is not delayed.
 *
 * Built by bench/slow_disk.sh:  cc -O2 -o slowflush slowflush.c $(pkg-config --cflags --libs fuse3)
 */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char kName[] = "disk.img";
static const char kPath[] = "/disk.img";

static int image_fd = -1;
static long delay_us;
static pthread_mutex_t flush_lock = PTHREAD_MUTEX_INITIALIZER;
static unsigned long flushes;

static void sleep_us(long us) {
  struct timespec left = {us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

static int sf_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path, kPath) != 0) return -ENOENT;
  struct stat real;
  if (fstat(image_fd, &real) != 0) return -errno;
  st->st_mode = S_IFREG | 0600;
  st->st_nlink = 1;
  st->st_size = real.st_size;
  st->st_blocks = real.st_blocks;
  st->st_blksize = 4096;
  st->st_atim = real.st_atim;
  st->st_mtim = real.st_mtim;
  st->st_ctim = real.st_ctim;
  return 0;
}

static int sf_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  if (strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, ".", NULL, 0, 0);
  fill(buf, "..", NULL, 0, 0);
  fill(buf, kName, NULL, 0, 0);
  return 0;
}

static int sf_open(const char *path, struct fuse_file_info *fi) {
  if (strcmp(path, kPath) != 0) return -ENOENT;
  if (fi->flags & O_TRUNC) return -EPERM;
  return 0;
}

static int sf_read(const char *path, char *buf, size_t size, off_t offset,
                   struct fuse_file_info *fi) {
  (void)path;
  (void)fi;
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(image_fd, buf + done, size - done, offset + (off_t)done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) break;
    done += (size_t)n;
  }
  return (int)done;
}

static int sf_write(const char *path, const char *buf, size_t size, off_t offset,
                    struct fuse_file_info *fi) {
  (void)path;
  (void)fi;
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(image_fd, buf + done, size - done, offset + (off_t)done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    done += (size_t)n;
  }
  return (int)done;
}

static int sf_fsync(const char *path, int datasync, struct fuse_file_info *fi) {
  (void)path;
  (void)datasync;
  (void)fi;
  pthread_mutex_lock(&flush_lock);
  int result = fdatasync(image_fd) == 0 ? 0 : -errno;
  if (delay_us > 0) sleep_us(delay_us);
  flushes++;
  pthread_mutex_unlock(&flush_lock);
  return result;
}

/* The loop device punches holes for discards (mkfs.ext4 discards the whole device), which keeps
 * IMAGE sparse. */
static int sf_fallocate(const char *path, int mode, off_t offset, off_t length,
                        struct fuse_file_info *fi) {
  (void)path;
  (void)fi;
  return fallocate(image_fd, mode, offset, length) == 0 ? 0 : -errno;
}

static int sf_truncate(const char *path, off_t size, struct fuse_file_info *fi) {
  (void)path;
  (void)size;
  (void)fi;
  return -EPERM;
}

static void sf_destroy(void *private_data) {
  (void)private_data;
  fprintf(stderr, "slowflush: %lu flushes, %ld us each added\n", flushes, delay_us);
}

static const struct fuse_operations operations = {
    .getattr = sf_getattr,
    .readdir = sf_readdir,
    .open = sf_open,
    .read = sf_read,
    .write = sf_write,
    .fsync = sf_fsync,
    .fallocate = sf_fallocate,
    .truncate = sf_truncate,
    .destroy = sf_destroy,
};

int main(int argc, char *argv[]) {
  if (argc < 4) {
    fprintf(stderr, "usage: slowflush IMAGE DELAY_US MOUNTPOINT [FUSE OPTIONS]\n");
    return 2;
  }
  char *end;
  delay_us = strtol(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0' || delay_us < 0) {
    fprintf(stderr, "slowflush: DELAY_US must be a number of microseconds, not %s\n", argv[2]);
    return 2;
  }
  image_fd = open(argv[1], O_RDWR | O_CLOEXEC);
  if (image_fd < 0) {
    perror(argv[1]);
    return 1;
  }
  /* What fuse_main sees: the program's name, then MOUNTPOINT and the options. */
  argv[2] = argv[0];
  return fuse_main(argc - 2, argv + 2, &operations, NULL);
}
