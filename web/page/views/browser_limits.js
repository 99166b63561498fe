// What the browser that the page runs in cannot do of what the page asks of
// it: the one place where the page knows of an engine.

/**
 * WebKit (WebKitGTK, as tried here) does not stop a Worker that is busy in
 * WebAssembly when it is terminated: the Worker goes on until it is done,
 * though the page has let it go.
 */
export const stoppedWorkerGoesOn = /AppleWebKit/.test(navigator.userAgent) && !/Chrome|Chromium|Edg\//.test(navigator.userAgent);
