// The standard streams of a program built for the web: under node they are
// the console's own file descriptors; in a page they are what the page hands
// over as Module.standardStreams (see page/run_streams.js). Every write goes
// out at once, prompts included, and a failed write reaches the program as
// the errno that the system gave, as it would natively.
mergeInto(LibraryManager.library, {
  $standardStreams__deps: ['$ERRNO_CODES'],
  $standardStreams: {
    // Input that arrived but did not fit into the program's last read.
    unread: null,

    errnoOf: function(error) {
      return ERRNO_CODES[error['code']] || ERRNO_CODES['EIO'];
    },

    // Returns 0, or the errno of the write that failed.
    write: function(fd, bytes) {
      var page = Module['standardStreams'];
      if (page) {
        // The page's write may also throw the error that the system gave.
        try {
          return page['write'](fd, bytes.slice()) || 0;
        } catch (error) {
          return standardStreams.errnoOf(error);
        }
      }
      var fs = require('fs');
      var done = 0;
      while (done < bytes.length) {
        try {
          done += fs.writeSync(fd, bytes, done, bytes.length - done);
        } catch (error) {
          if (error.code !== 'EAGAIN') {
            return standardStreams.errnoOf(error);
          }
        }
      }
      return 0;
    },

    // Calls done(bytes) with what the program reads next (empty at the end
    // of input) or done(errno); at once when input is at hand, else later.
    read: function(fd, capacity, done) {
      var page = Module['standardStreams'];
      if (page) {
        var answer = page['read'](fd);
        if (answer instanceof Promise) {
          answer.then(done);
        } else {
          done(answer);
        }
        return;
      }
      var fs = require('fs');
      var buffer = new Uint8Array(capacity);
      for (;;) {
        try {
          done(buffer.subarray(0, fs.readSync(fd, buffer, 0, capacity, null)));
          return;
        } catch (error) {
          if (error.code === 'EOF') {
            done(buffer.subarray(0, 0));
            return;
          }
          if (error.code !== 'EAGAIN') {
            done(standardStreams.errnoOf(error));
            return;
          }
        }
      }
    },
  },

  fd_write__deps: ['$standardStreams'],
  // Emscripten's own fd_write comes with a flush of its line buffers at exit,
  // which do not exist here: every write has already gone out.
  fd_write__postset: '',
  fd_write__sig: 'iiiii',
  fd_write: function(fd, iov, iovcnt, pnum) {
    var total = 0;
    for (var i = 0; i < iovcnt; i++) {
      var base = HEAPU32[(iov >> 2) + 2 * i];
      var length = HEAPU32[(iov >> 2) + 2 * i + 1];
      var errno = standardStreams.write(fd, HEAPU8.subarray(base, base + length));
      if (errno) {
        return errno;
      }
      total += length;
    }
    HEAPU32[pnum >> 2] = total;
    return 0;
  },

#if ASYNCIFY
  fd_read__deps: ['$standardStreams', '$Asyncify'],
#else
  fd_read__deps: ['$standardStreams', '$ERRNO_CODES'],
#endif
  fd_read__sig: 'iiiii',
  fd_read: function(fd, iov, iovcnt, pnum) {
    var capacity = 0;
    for (var i = 0; i < iovcnt; i++) {
      capacity += HEAPU32[(iov >> 2) + 2 * i + 1];
    }
    // Puts bytes into the program's buffers and returns 0, or returns errno.
    var deliver = function(bytes) {
      if (typeof bytes === 'number') {
        return bytes;
      }
      var given = 0;
      for (var i = 0; i < iovcnt && given < bytes.length; i++) {
        var base = HEAPU32[(iov >> 2) + 2 * i];
        var part = bytes.subarray(given, given + HEAPU32[(iov >> 2) + 2 * i + 1]);
        HEAPU8.set(part, base);
        given += part.length;
      }
      standardStreams.unread = given < bytes.length ? bytes.subarray(given) : null;
      HEAPU32[pnum >> 2] = given;
      return 0;
    };
    // Calls done with deliver's result, at once or later. On a rewind
    // Asyncify calls fd_read again, and handleSleep alone must answer it.
    var start = function(done) {
      if (standardStreams.unread) {
        done(deliver(standardStreams.unread));
      } else {
        standardStreams.read(fd, capacity, function(bytes) {
          done(deliver(bytes));
        });
      }
    };
#if ASYNCIFY
    return Asyncify.handleSleep(start);
#else
    // Built without Asyncify (the benchmark's floor), a read cannot wait:
    // only an answer that comes at once is taken.
    var errno = ERRNO_CODES['EAGAIN'];
    start(function(result) {
      errno = result;
    });
    return errno;
#endif
  },
});
