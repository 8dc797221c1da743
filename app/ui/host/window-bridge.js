// The page object of the application window. The window shell adds this file as a user script that runs at
// document start in the main frame of its own pages only, after replacing the one placeholder of KEY below
// with the key it drew for this launch (hexadecimal), and the one of CLOUD_SERVER with the cloud address the
// program was started with (a checked loopback http address), or with nothing. It talks to the script-message handler "morvika", which the
// shell registers with a reply: the handler receives JSON.stringify({cmd, args, key}) and answers one
// string, {"ok":true,"value":…} or {"ok":false,"error":"…"}. Answers stay JSON text until here, so the
// member order the commands write is kept. The shell delivers interface events by evaluating
// window.__MORVIKA__.__emit("<event name>", <payload JSON>).
(function () {
  'use strict';
  if (window.__MORVIKA__) return;

  var KEY = '__MORVIKA_INVOKE_KEY__';
  var CLOUD_SERVER = '__MORVIKA_CLOUD_SERVER__';
  var NO_BRIDGE = 'Uygulama köprüsü bulunamadı — uygulamayı yeniden başlatın.';
  var listeners = new Map();

  function handler() {
    var w = window.webkit;
    return w && w.messageHandlers && w.messageHandlers.morvika;
  }

  function readReply(reply) {
    var envelope;
    try {
      envelope = typeof reply === 'string' ? JSON.parse(reply) : reply;
    } catch (_) {
      throw 'Sistem yanıtı okunamadı';
    }
    if (envelope && envelope.ok === true) return envelope.value === undefined ? null : envelope.value;
    if (envelope && envelope.ok === false) throw String(envelope.error);
    throw 'Sistem yanıtı okunamadı';
  }

  function invoke(cmd, args) {
    var target = handler();
    if (!target) return Promise.reject(NO_BRIDGE);
    var message = JSON.stringify({ cmd: String(cmd), args: args == null ? {} : args, key: KEY });
    return Promise.resolve()
      .then(function () {
        return target.postMessage(message);
      })
      .then(readReply, function (err) {
        throw err && typeof err.message === 'string' ? err.message : String(err);
      });
  }

  function listen(event, cb) {
    var set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(cb);
  }

  function unlisten(event, cb) {
    var set = listeners.get(event);
    if (!set) return;
    set.delete(cb);
    if (set.size === 0) listeners.delete(event);
  }

  function emit(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (cb) {
      try {
        cb(payload);
      } catch (err) {
        console.error(err);
      }
    });
  }

  function convertFileSrc(path) {
    return 'asset://localhost/' + encodeURIComponent(path);
  }

  function cloudServer() {
    return Promise.resolve(/^https?:\/\//.test(CLOUD_SERVER) ? CLOUD_SERVER : null);
  }

  Object.defineProperty(window, '__MORVIKA__', {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      unlisten: unlisten,
      convertFileSrc: convertFileSrc,
      cloudServer: cloudServer,
      __emit: emit,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
