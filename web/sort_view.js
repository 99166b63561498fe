// The call view of the two sorting programs: what call_recorder.js recorded
// while the compiled sort ran, shown step by step beside the source. Every
// value, count and line shown here comes from a recording; the view never
// sorts anything itself, so that what it shows is what the WebAssembly did.
// console.js sends each program's section a 'recording' event when a run's
// recording is complete, and 'recording-reset' when a run starts.
'use strict';

(() => {
  function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  function button(className, text, label) {
    const made = element('button', className, text);
    made.type = 'button';
    if (label) {
      made.setAttribute('aria-label', label);
      made.title = label;
    }
    return made;
  }

  let uniqueCount = 0;
  function uniqueId(prefix) {
    uniqueCount += 1;
    return `${prefix}-${uniqueCount}`;
  }

  // Names part by its heading, which gets an id of its own for that.
  function labelledBy(part, heading, prefix) {
    heading.id = uniqueId(prefix);
    part.setAttribute('aria-labelledby', heading.id);
  }

  // Calls ready with the section's console part once console.js has built
  // it: the view goes under the console, so that the source stays beside it.
  function whenConsoleBuilt(section, ready) {
    const found = section.querySelector('.console-part');
    if (found) {
      ready(found);
      return;
    }
    const observer = new MutationObserver(() => {
      const part = section.querySelector('.console-part');
      if (!part) return;
      observer.disconnect();
      ready(part);
    });
    observer.observe(section, { childList: true, subtree: true });
  }

  function sourceLine(section, place) {
    if (!place) return null;
    const code = [...section.querySelectorAll('pre.source')].find((pre) => pre.dataset.file === place.file);
    return code ? code.querySelectorAll(':scope > .line')[place.line - 1] || null : null;
  }

  // Scrolls the marked lines into their pane, not the page: the page stays
  // where the reader put it while the steps change. Where they do not all
  // fit, the first of them (the call) is shown.
  function revealLines(lines) {
    const byPane = new Map();
    for (const line of lines) {
      const pane = line.parentElement;
      if (!byPane.has(pane)) byPane.set(pane, []);
      byPane.get(pane).push(line);
    }
    for (const [pane, marked] of byPane) {
      const top = Math.min(...marked.map((line) => line.offsetTop));
      const bottom = Math.max(...marked.map((line) => line.offsetTop + line.offsetHeight));
      if (top >= pane.scrollTop && bottom <= pane.scrollTop + pane.clientHeight) continue;
      pane.scrollTop = bottom - top <= pane.clientHeight
        ? top - (pane.clientHeight - (bottom - top)) / 2
        : marked[0].offsetTop - pane.clientHeight / 3;
    }
  }

  // Opens the files that hold the given places, for a recording just shown.
  function openFiles(section, places) {
    for (const place of places) {
      const line = sourceLine(section, place);
      if (line) line.closest('details').open = true;
    }
  }

  // Marks the given lines of the section's sources, each as a kind (call,
  // rule, exchange, sort) with a short label that CSS writes after the line;
  // the line's own text is left as it is.
  function markSource(section, marks) {
    for (const line of section.querySelectorAll('.source .line.marked')) {
      line.classList.remove('marked', 'mark-call', 'mark-rule', 'mark-exchange', 'mark-sort', 'mark-compare');
      delete line.dataset.mark;
    }
    for (const pane of section.querySelectorAll('.source.has-marks')) pane.classList.remove('has-marks');
    const shown = [];
    for (const mark of marks) {
      const line = sourceLine(section, mark.place);
      if (!line) continue;
      line.classList.add('marked', `mark-${mark.kind}`);
      line.dataset.mark = mark.label;
      line.parentElement.classList.add('has-marks');
      shown.push(line);
    }
    revealLines(shown.filter((line) => line.closest('details').open));
  }

  function placeText(place) {
    return `${place.file}:${place.line}`;
  }

  // A row of cells, one a value, each with a bar scaled to the values seen.
  function makeRow(caption) {
    const row = element('div', 'cell-row');
    row.append(element('p', 'row-caption', caption));
    const cells = element('ol', 'cells');
    cells.start = 0;
    row.append(cells);
    return row;
  }

  // Bars stand on a line at zero: up for a positive value, down for a
  // negative one, all on the scale of the largest distance between values.
  function scaleOf(values) {
    const low = Math.min(0, ...values);
    const high = Math.max(0, ...values);
    return { low, range: high - low || 1 };
  }

  function fillRow(row, values, scale, marked, markKind) {
    const cells = row.querySelector('.cells');
    while (cells.children.length > values.length) cells.lastChild.remove();
    while (cells.children.length < values.length) {
      const cell = element('li', 'cell');
      const area = element('span', 'bar-area');
      area.setAttribute('aria-hidden', 'true');
      area.append(element('span', 'bar'));
      cell.append(area, element('span', 'value'), element('span', 'index'));
      cells.append(cell);
    }
    const zero = (-scale.low / scale.range) * 100;
    values.forEach((value, index) => {
      const cell = cells.children[index];
      cell.className = marked.includes(index) ? `cell ${markKind}` : 'cell';
      const size = (Math.abs(value) / scale.range) * 100;
      const bar = cell.querySelector('.bar');
      bar.style.bottom = `${value < 0 ? zero - size : zero}%`;
      bar.style.height = `${size}%`;
      bar.classList.toggle('negative', value < 0);
      cell.querySelector('.value').textContent = String(value);
      cell.querySelector('.index').textContent = `[${index}]`;
    });
  }

  function setRowCaption(row, text) {
    row.querySelector('.row-caption').textContent = text;
  }

  // The numbers of the steps (from 1) that begin a pass, as recorded.
  function passStarts(steps) {
    const starts = [];
    steps.forEach((step, index) => {
      if (index === 0 || steps[index - 1].pass !== step.pass) starts.push(index + 1);
    });
    return starts;
  }

  function stepWords(recording, index) {
    if (index === 0) {
      return `Before the sort: ${recording.initial.join(' ')}. `
        + `exchange_sort will call ${recording.rule} ${recording.steps.length} times.`;
    }
    const step = recording.steps[index - 1];
    const outcome = step.exchanged ? `so ${step.left} and ${step.right} are exchanged` : `so ${step.left} and ${step.right} stay`;
    const words = `Pass ${step.pass}, position ${step.position}: `
      + `${recording.rule}(${step.left}, ${step.right}) returned ${step.result}, ${outcome}`;
    return index === recording.steps.length ? `${words}. That was the last call: the sort returns.` : words;
  }

  // The player: one recording of a sort, shown one step at a time.
  function createSortPlayer(section) {
    const player = element('div', 'sort-player');
    player.tabIndex = 0;
    player.hidden = true;
    const program = section.dataset.program;
    player.setAttribute('aria-label',
      `${program}'s sort, step by step. Right and Left arrows step, Space plays and pauses, Home and End go to the start and the end, Page Up and Page Down by passes.`);

    const title = element('p', 'recording-title');
    const before = makeRow('At the call');
    const callText = element('p', 'call-text');
    const exchangeText = element('p', 'exchange-text');
    const after = makeRow('After the step');
    const counters = element('dl', 'counters');
    const counter = {};
    for (const [name, label] of [['step', 'Step'], ['pass', 'Pass'], ['position', 'Position'],
      ['comparisons', 'Comparisons'], ['exchanges', 'Exchanges']]) {
      const pair = element('div', `counter counter-${name}`);
      counter[name] = element('dd', null);
      pair.append(element('dt', null, label), counter[name]);
      counters.append(pair);
    }
    const lineText = element('p', 'line-text');

    const controls = element('div', 'step-controls');
    controls.setAttribute('role', 'group');
    controls.setAttribute('aria-label', 'Steps');
    const toStart = button('to-start', 'Start', 'To the start');
    const previousPass = button('previous-pass', '◀◀ Pass', 'To the start of the pass, or of the pass before');
    const stepBack = button('step-back', '◀ Step', 'Step back');
    const play = button('play', '▶ Play');
    const stepForward = button('step-forward', 'Step ▶', 'Step forward');
    const nextPass = button('next-pass', 'Pass ▶▶', 'To the start of the next pass');
    const toEnd = button('to-end', 'End', 'To the end');
    const speedLabel = element('label', 'speed');
    const speed = element('input', 'speed-input');
    speed.type = 'range';
    speed.min = '1';
    speed.max = '20';
    speed.value = '4';
    const speedValue = element('output', 'speed-value');
    speedLabel.append('Speed ', speed, speedValue);
    controls.append(toStart, previousPass, stepBack, play, stepForward, nextPass, toEnd, speedLabel);

    const words = element('p', 'step-words');
    words.setAttribute('aria-live', 'polite');

    player.append(title, before, callText, exchangeText, after, counters, lineText, controls, words);

    let recording = null;
    let starts = [];
    let index = 0;
    let timer = null;

    function showSpeed() {
      speedValue.textContent = `${speed.value} steps a second`;
    }

    function renderStart() {
      const scale = scaleOf(recording.initial);
      setRowCaption(before, 'Before the sort');
      fillRow(before, recording.initial, scale, [], '');
      callText.replaceChildren(element('code', null, `exchange_sort(data, ${recording.size}, ${recording.rule})`),
        ` is called: rule holds ${recording.ruleSlot}, the index of ${recording.rule} in the function table.`);
      exchangeText.textContent = `Each of its ${recording.steps.length} calls of rule is one step.`;
      // Cleared, so that the start reads the same however it was reached.
      after.hidden = true;
      setRowCaption(after, 'After the step');
      fillRow(after, [], scale, [], '');
      counter.step.textContent = `0 of ${recording.steps.length}`;
      counter.pass.textContent = '–';
      counter.position.textContent = '–';
      counter.comparisons.textContent = `0 of ${recording.steps.length}`;
      counter.exchanges.textContent = '0';
      lineText.textContent = '';
      markSource(section, []);
    }

    function renderStep(step) {
      const scale = scaleOf(recording.initial);
      const pair = [step.position, step.position + 1];
      setRowCaption(before, `At the call: data[${step.position}] and data[${step.position + 1}] compared`);
      fillRow(before, step.before, scale, pair, 'compared');
      after.hidden = false;
      if (step.after) {
        setRowCaption(after, step.exchanged ? 'After the exchange' : 'After the step: no exchange');
        fillRow(after, step.after, scale, pair, step.exchanged ? 'exchanged' : 'kept');
      } else {
        setRowCaption(after, 'After the step: the recorder did not see the array again');
        fillRow(after, [], scale, [], '');
      }
      callText.replaceChildren(element('code', null, `${recording.rule}(${step.left}, ${step.right})`),
        ' returned ', element('strong', 'result', String(step.result)));
      if (step.exchanged) {
        exchangeText.replaceChildren(
          element('code', null, `exchange_cells(&data[${step.position}], &data[${step.position + 1}])`),
          `: ${step.left} and ${step.right} trade places.`);
      } else {
        exchangeText.textContent = 'No exchange: both cells stay.';
      }
      const last = recording.steps[recording.steps.length - 1];
      counter.step.textContent = `${index} of ${recording.steps.length}`;
      counter.pass.textContent = `${step.pass} of ${last.pass}`;
      counter.position.textContent = String(step.position);
      counter.comparisons.textContent = `${step.comparisons} of ${last.comparisons}`;
      counter.exchanges.textContent = String(step.exchanges);
      // A build that found no lines leaves them out of its recording.
      const lines = recording.lines || {};
      const marks = [
        { place: lines.call, kind: 'call', label: 'the call', name: 'the call' },
        { place: lines.rule, kind: 'rule', label: `returned ${step.result}`, name: recording.rule },
      ];
      if (step.exchanged) marks.push({ place: lines.exchange, kind: 'exchange', label: 'the exchange', name: 'the exchange' });
      const found = marks.filter((mark) => mark.place);
      lineText.textContent = found.length
        ? `Marked in the source: ${found.map((mark) => `${mark.name}, ${placeText(mark.place)}`).join('; ')}.`
        : '';
      markSource(section, found);
    }

    function render() {
      if (index === 0) {
        renderStart();
      } else {
        renderStep(recording.steps[index - 1]);
      }
      words.textContent = stepWords(recording, index);
      const atStart = index === 0;
      const atEnd = index === recording.steps.length;
      toStart.disabled = atStart;
      previousPass.disabled = atStart;
      stepBack.disabled = atStart;
      stepForward.disabled = atEnd;
      nextPass.disabled = index >= starts[starts.length - 1];
      toEnd.disabled = atEnd;
      // A button that has just been disabled would drop the focus to the
      // page; keep it in the view, where the keys still work.
      if (document.activeElement && document.activeElement.disabled && player.contains(document.activeElement)) {
        player.focus();
      }
    }

    function showPlaying() {
      play.textContent = timer ? '⏸ Pause' : '▶ Play';
      play.setAttribute('aria-pressed', timer ? 'true' : 'false');
    }

    function pause() {
      if (!timer) return;
      clearTimeout(timer);
      timer = null;
      showPlaying();
    }

    function go(to) {
      if (!recording) return;
      index = Math.max(0, Math.min(recording.steps.length, to));
      render();
    }

    function tick() {
      go(index + 1);
      timer = index < recording.steps.length ? setTimeout(tick, 1000 / Number(speed.value)) : null;
      showPlaying();
    }

    function togglePlay() {
      if (!recording) return;
      if (timer) {
        pause();
        return;
      }
      if (index === recording.steps.length) go(0);
      timer = setTimeout(tick, 1000 / Number(speed.value));
      showPlaying();
    }

    function previousPassStart() {
      const earlier = starts.filter((start) => start < index);
      return earlier.length ? earlier[earlier.length - 1] : 0;
    }

    function nextPassStart() {
      return starts.find((start) => start > index) ?? recording.steps.length;
    }

    // Every move the reader makes pauses the playing first.
    const moves = {
      toStart: () => 0,
      previousPass: previousPassStart,
      stepBack: () => index - 1,
      stepForward: () => index + 1,
      nextPass: nextPassStart,
      toEnd: () => recording.steps.length,
    };
    function move(name) {
      pause();
      go(moves[name]());
    }

    toStart.addEventListener('click', () => move('toStart'));
    previousPass.addEventListener('click', () => move('previousPass'));
    stepBack.addEventListener('click', () => move('stepBack'));
    stepForward.addEventListener('click', () => move('stepForward'));
    nextPass.addEventListener('click', () => move('nextPass'));
    toEnd.addEventListener('click', () => move('toEnd'));
    play.addEventListener('click', togglePlay);
    speed.addEventListener('input', showSpeed);

    const keys = {
      ArrowRight: 'stepForward',
      ArrowLeft: 'stepBack',
      Home: 'toStart',
      End: 'toEnd',
      PageDown: 'nextPass',
      PageUp: 'previousPass',
    };
    player.addEventListener('keydown', (event) => {
      if (event.altKey || event.ctrlKey || event.metaKey || !recording) return;
      // The speed slider keeps its own arrow keys, and a button its Space.
      if (event.target === speed) return;
      if (event.key === ' ' && event.target === player) {
        event.preventDefault();
        togglePlay();
      } else if (Object.hasOwn(keys, event.key)) {
        event.preventDefault();
        move(keys[event.key]);
      }
    });

    showSpeed();
    showPlaying();

    return {
      element: player,
      // own tells a recording of the learner's numbers from one of a run.
      show(newRecording, own) {
        pause();
        recording = newRecording;
        starts = passStarts(recording.steps);
        index = 0;
        title.textContent = own
          ? `Your numbers, sorted by the compiled exchange_sort with ${recording.rule}`
          : `${recording.program}'s run: the compiled exchange_sort with ${recording.rule}`;
        player.hidden = false;
        openFiles(section, Object.values(recording.lines || {}));
        render();
      },
      reset() {
        pause();
        recording = null;
        player.hidden = true;
        markSource(section, []);
      },
    };
  }

  // The learner's own numbers: 2 to 20 integers of 32 bits, sorted by the
  // compiled sort through window.callRecorder; nothing runs on bad input.
  const ownLimits = { fewest: 2, most: 20, low: -2147483648, high: 2147483647 };

  function parseOwnNumbers(text) {
    const words = text.split(/[\s,]+/).filter((word) => word !== '');
    const range = `${ownLimits.fewest} to ${ownLimits.most} integers`;
    if (words.length === 0) return { error: `Type ${range}, separated by spaces or commas.` };
    const notInteger = words.find((word) => !/^[-+]?\d+$/.test(word));
    if (notInteger !== undefined) {
      return { error: `“${notInteger}” is not an integer: type whole numbers such as 12 or -7, separated by spaces or commas.` };
    }
    const outside = words.find((word) => Number(word) < ownLimits.low || Number(word) > ownLimits.high);
    if (outside !== undefined) {
      return { error: `${outside} does not fit in 32 bits: each value must be from ${ownLimits.low} to ${ownLimits.high}.` };
    }
    if (words.length < ownLimits.fewest) return { error: `One value is too few: type ${range}.` };
    if (words.length > ownLimits.most) return { error: `${words.length} values are too many: type ${range}.` };
    return { values: words.map(Number) };
  }

  function createOwnNumbersForm(view, player) {
    const form = element('form', 'own-numbers');
    form.noValidate = true;
    const heading = element('h4', 'own-title', 'Your own numbers');
    labelledBy(form, heading, 'own-title');
    const fieldId = uniqueId('own-values');
    const errorId = uniqueId('own-error');
    const label = element('label', null, '2 to 20 integers, separated by spaces or commas');
    label.htmlFor = fieldId;
    const field = element('input', 'own-values');
    field.id = fieldId;
    field.type = 'text';
    field.autocomplete = 'off';
    field.spellcheck = false;
    field.value = '5 -3 12 0 -3 7';
    field.setAttribute('aria-describedby', errorId);
    const ruleLabel = element('label', 'own-rule-label', 'Rule ');
    const rule = element('select', 'own-rule');
    for (const name of ['growing_rule', 'decreasing_rule']) rule.append(new Option(name, name));
    ruleLabel.append(rule);
    const submit = element('button', 'own-sort', 'Sort them');
    submit.type = 'submit';
    const error = element('p', 'own-error');
    error.id = errorId;
    error.setAttribute('role', 'alert');
    const fields = element('div', 'own-fields');
    fields.append(field, ruleLabel, submit);
    form.append(heading, label, fields, error);

    function showError(message) {
      error.textContent = message;
      field.setAttribute('aria-invalid', message ? 'true' : 'false');
    }

    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const parsed = parseOwnNumbers(field.value);
      if (parsed.error) {
        showError(parsed.error);
        return;
      }
      showError('');
      if (!window.callRecorder) {
        showError('The recorder is not loaded, so nothing can be sorted here.');
        return;
      }
      submit.disabled = true;
      try {
        const recording = await window.callRecorder.recordSort(parsed.values, rule.value);
        view.querySelector('.call-view-note').hidden = true;
        player.show(recording, true);
      } catch (failure) {
        showError(failure && failure.message ? failure.message : String(failure));
      } finally {
        submit.disabled = false;
      }
    });
    return form;
  }

  // Fixed_Order: its comparison never leaves the sort, so the row before and
  // after the sort is all that its recording holds, and all that is shown.
  const fixedMarks = {
    sort: { kind: 'sort', label: 'the sort, seen from outside' },
    compare: { kind: 'compare', label: 'compares inside the sort' },
    exchange: { kind: 'exchange', label: 'exchanges inside the sort' },
  };

  function createFixedView(section, view) {
    const why = element('p', 'fixed-why',
      'exchange_sort_growing compares with > inside itself: no call leaves the sort, '
      + 'so nothing outside it can watch a comparison.');
    const rows = element('div', 'fixed-rows');
    const before = makeRow('Before exchange_sort_growing');
    const after = makeRow('After it returned');
    rows.append(before, after);
    rows.hidden = true;
    view.append(why, rows);
    return {
      show(recording) {
        const scale = scaleOf(recording.initial);
        fillRow(before, recording.initial, scale, [], '');
        fillRow(after, recording.final, scale, [], '');
        rows.hidden = false;
        const marks = Object.entries(recording.lines || {})
          .filter(([name]) => Object.hasOwn(fixedMarks, name))
          .map(([name, place]) => ({ place, ...fixedMarks[name] }));
        openFiles(section, marks.map((mark) => mark.place));
        markSource(section, marks);
      },
      reset() {
        rows.hidden = true;
        markSource(section, []);
      },
    };
  }

  function createView(section, consolePart) {
    const view = element('section', 'call-view');
    const heading = element('h3', null, 'The calls the compiled sort makes');
    labelledBy(view, heading, 'call-view-title');
    view.append(heading);

    let shown;
    if (section.dataset.program === 'Fixed_Order') {
      heading.textContent = 'What can be watched of the compiled sort';
      shown = createFixedView(section, view);
    } else {
      const note = element('p', 'call-view-note',
        'Run the program to watch, step by step, each call that exchange_sort makes through the function pointer it was handed.');
      const player = createSortPlayer(section);
      view.append(note, player.element, createOwnNumbersForm(view, player));
      shown = {
        show(recording) { note.hidden = true; player.show(recording, false); },
        reset() { note.hidden = false; player.reset(); },
      };
    }
    consolePart.append(view);

    section.addEventListener('recording', (event) => {
      const recording = event.detail;
      if (recording && (recording.kind === 'sort' || recording.kind === 'fixed')) shown.show(recording);
    });
    section.addEventListener('recording-reset', () => shown.reset());
  }

  document.addEventListener('DOMContentLoaded', () => {
    for (const name of ['Fixed_Order', 'Chosen_Order']) {
      const section = document.querySelector(`.program[data-program="${name}"]`);
      if (section) whenConsoleBuilt(section, (part) => createView(section, part));
    }
  });

  window.callView = { element, markSource, openFiles, whenConsoleBuilt, labelledBy };
})();
