// Stands in for call_recorder.js in the view's tests until the recorder is
// part of the site: it makes recordings of the same shape, from the page's
// transcripts and from a sort run here in JavaScript, and sends them to the
// sections as console.js will. The view cannot tell the two apart.
'use strict';

(() => {
  const sampleData = [2, 6, 4, 8, 10, 12, 89, 68, 45, 37];
  const sortFile = 'sorting/exchange_sort.cpp';
  const rules = {
    growing_rule: { slot: 1, line: 8, compare: (left, right) => (right < left ? 1 : 0) },
    decreasing_rule: { slot: 2, line: 13, compare: (left, right) => (right > left ? 1 : 0) },
  };
  const menuTable = [
    { slot: 0, name: 'menu_action_1', tableIndex: 3 },
    { slot: 1, name: 'menu_action_2', tableIndex: 4 },
    { slot: 2, name: 'menu_action_3', tableIndex: 5 },
  ];
  const menuFile = 'menu/action_table_menu.cpp';

  function sortRecording(program, values, ruleName) {
    const rule = rules[ruleName];
    const data = values.slice();
    const steps = [];
    let exchanges = 0;
    for (let pass = 1; pass < data.length; ++pass) {
      for (let position = 0; position < data.length - 1; ++position) {
        const before = data.slice();
        const left = data[position];
        const right = data[position + 1];
        const result = rule.compare(left, right);
        if (result !== 0) {
          data[position] = right;
          data[position + 1] = left;
          exchanges += 1;
        }
        steps.push({
          pass, position, left, right, result, exchanged: result !== 0,
          before, after: data.slice(), comparisons: steps.length + 1, exchanges,
        });
      }
    }
    return {
      kind: 'sort', program, rule: ruleName, ruleSlot: rule.slot,
      size: values.length, initial: values.slice(), final: data.slice(), steps,
      lines: {
        call: { file: sortFile, line: 40 },
        rule: { file: sortFile, line: rule.line },
        exchange: { file: sortFile, line: 41 },
      },
    };
  }

  function fixedRecording() {
    return {
      kind: 'fixed', program: 'Fixed_Order', size: sampleData.length,
      initial: sampleData.slice(), final: sampleData.slice().sort((a, b) => a - b),
      lines: { sort: { file: 'sorting/fixed_order.cpp', line: 16 } },
    };
  }

  function menuRecording(transcript) {
    const calls = [...transcript.matchAll(/You enter (-?\d+), this call function (\d)/g)].map((match) => {
      const slot = Number(match[2]) - 1;
      return { read: Number(match[1]), slot, name: menuTable[slot].name };
    });
    const actions = {};
    menuTable.forEach((entry, index) => { actions[entry.name] = { file: menuFile, line: 22 + 5 * index }; });
    return {
      kind: 'menu', program: 'Action_Table_Menu', table: menuTable, calls,
      lines: { call: { file: menuFile, line: 86 }, actions },
    };
  }

  function watch(section) {
    const program = section.dataset.program;
    let sent = '';
    section.addEventListener('click', (event) => {
      if (!event.target.closest('button.run')) return;
      sent = '';
      section.dispatchEvent(new CustomEvent('recording-reset'));
    }, true);
    new MutationObserver(() => {
      const transcript = section.querySelector('.transcript');
      const status = section.querySelector('.status');
      if (!transcript || !status) return;
      let recording = null;
      if (program === 'Action_Table_Menu') {
        recording = menuRecording(transcript.textContent);
        if (recording.calls.length === 0) recording = null;
      } else if (status.textContent === 'Exited with status 0') {
        if (program === 'Fixed_Order') {
          recording = fixedRecording();
        } else {
          const growing = transcript.textContent.includes('data in growing order');
          recording = sortRecording(program, sampleData, growing ? 'growing_rule' : 'decreasing_rule');
        }
      }
      const key = recording && JSON.stringify(recording);
      if (!recording || key === sent) return;
      sent = key;
      section.dispatchEvent(new CustomEvent('recording', { detail: recording }));
    }).observe(section, { subtree: true, childList: true, characterData: true });
  }

  window.callRecorder = {
    async recordSort(values, ruleName) {
      if (!rules[ruleName]) throw new Error(`no rule named ${ruleName}`);
      return sortRecording('Chosen_Order', values, ruleName);
    },
  };
  document.addEventListener('DOMContentLoaded', () => {
    document.querySelectorAll('.program').forEach(watch);
  });
})();
