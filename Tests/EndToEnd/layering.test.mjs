// The include graph points one way. The layers, lowest first, are Engine/, Plugins/Troupe, the game module and the
// client program: a file includes nothing from a layer above its own. Inside the game, Voxels/Core includes neither
// Voxels/Data nor Voxels/Rendering, and the network services include no Voxels/Data manager (they hand data to the
// receivers declared in Voxels/Core). Each quoted or angled #include is resolved the way the build resolves it
// (the including file's folder, then the Public/Private/Tests folders) and judged by where the file it names lives.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { makeTempDir } from './lib/harness.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const LAYERS = ['Engine', 'Plugins/Troupe', 'Source/Bramblewoodvale', 'Programs/Client'];
const SOURCE = /\.(h|hpp|c|cpp|inl)$/;
const INCLUDE = /^\s*#\s*include\s*[<"]([^>"]+)[>"]/;
const INCLUDE_ROOT_NAMES = new Set(['Public', 'Private', 'Tests']);

function walk(dir, out = []) {
  if (!existsSync(dir)) return out;
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path, out);
    else out.push(path);
  }
  return out;
}

// The outermost Public, Private and Tests folders of a layer: the include roots its modules are built with.
function includeRoots(dir, out = []) {
  if (!existsSync(dir)) return out;
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (!statSync(path).isDirectory()) continue;
    if (INCLUDE_ROOT_NAMES.has(name)) out.push(path);
    else includeRoots(path, out);
  }
  return out;
}

// Every include of the tree at root that breaks one of the rules, as "path:line: #include <name> (rule)".
export function findLayeringFaults(root) {
  const layers = LAYERS.map((name) => ({ name, dir: join(root, name), roots: includeRoots(join(root, name)) }));
  const layerOf = (path) => layers.findIndex((layer) => path.startsWith(layer.dir + sep));
  const gamePath = (path) => relative(join(root, 'Source/Bramblewoodvale'), path).split(sep).slice(1).join('/');
  const faults = [];
  const scanned = { engine: 0, troupe: 0, voxelsCore: 0, services: 0 };

  for (const [index, layer] of layers.entries()) {
    // Own folder, own layer, the layers below, then those above: a name is taken from the lowest place that has it.
    const searchRoots = [
      ...layer.roots,
      ...layers.slice(0, index).reverse().flatMap((below) => below.roots),
      ...layers.slice(index + 1).flatMap((above) => above.roots),
    ];
    for (const file of walk(layer.dir).filter((path) => SOURCE.test(path))) {
      const inGame = layer.name === 'Source/Bramblewoodvale';
      const area = inGame ? gamePath(file) : '';
      const inVoxelsCore = area.startsWith('Voxels/Core/');
      const inServices = area.startsWith('Network/Services/');
      if (index === 0) scanned.engine++;
      if (index === 1) scanned.troupe++;
      if (inVoxelsCore) scanned.voxelsCore++;
      if (inServices) scanned.services++;

      readFileSync(file, 'utf8')
        .split('\n')
        .forEach((text, lineIndex) => {
          const match = INCLUDE.exec(text);
          if (!match) return;
          const name = match[1];
          const target = [dirname(file), ...searchRoots].map((dir) => join(dir, name)).find((path) => existsSync(path));
          if (!target) return; // a system or library header
          const where = `${relative(root, file)}:${lineIndex + 1}: #include ${name}`;
          const targetLayer = layerOf(target);
          if (targetLayer > index) {
            faults.push(`${where} (${layer.name} includes ${layers[targetLayer].name})`);
            return;
          }
          if (!inGame || targetLayer !== index) return;
          const targetArea = gamePath(target);
          if (inVoxelsCore && /^Voxels\/(Data|Rendering)\//.test(targetArea)) {
            faults.push(`${where} (Voxels/Core includes ${targetArea.split('/').slice(0, 2).join('/')})`);
          } else if (inServices && targetArea.startsWith('Voxels/Data/')) {
            faults.push(`${where} (a network service includes a Voxels/Data manager)`);
          }
        });
    }
  }
  return { faults, scanned };
}

test('the tree keeps its includes pointing down', () => {
  const { faults, scanned } = findLayeringFaults(ROOT);
  // A scan that found no files would pass without looking at anything.
  for (const [area, count] of Object.entries(scanned)) assert.ok(count > 0, `no ${area} files were scanned`);
  assert.deepEqual(faults, [], `includes against the layering:\n${faults.join('\n')}`);
});

test('each rule names the file and line that breaks it, and lets the allowed directions through', () => {
  const root = makeTempDir('bw-layering-');
  const files = {
    'Engine/Source/Core/Public/Lower.h': '#pragma once\n#include <vector>\n',
    'Engine/Source/Core/Private/Lower.cpp': '#include "Lower.h"\n#include "Player/Pawnish.h"\n// #include "Player/Pawnish.h"\n',
    'Engine/Source/Core/Tests/LowerTests.cpp': '#include "Lower.h"\n#include "Shapes/Shape.h"\n',
    'Plugins/Troupe/Source/Troupe/Public/Shapes/Shape.h': '#pragma once\n#include "Lower.h"\n',
    'Plugins/Troupe/Source/Troupe/Private/Shape.cpp': '#include "Shapes/Shape.h"\n\n#include "Voxels/Core/Grid.h"\n',
    'Source/Bramblewoodvale/Public/Player/Pawnish.h': '#pragma once\n#include "Shapes/Shape.h"\n#include "Voxels/Core/Grid.h"\n',
    'Source/Bramblewoodvale/Public/Voxels/Core/Grid.h': '#pragma once\n#include "Lower.h"\n',
    'Source/Bramblewoodvale/Private/Voxels/Core/Grid.cpp':
      '#include "Voxels/Core/Grid.h"\n#include "Voxels/Rendering/Chunkish.h"\n#include "../Data/Store.h"\n',
    'Source/Bramblewoodvale/Public/Voxels/Rendering/Chunkish.h': '#pragma once\n#include "Voxels/Core/Grid.h"\n',
    'Source/Bramblewoodvale/Public/Voxels/Data/Store.h': '#pragma once\n#include "Network/Services/GameData/Feed.h"\n',
    'Source/Bramblewoodvale/Private/Voxels/Data/Store.h': '#pragma once\n',
    'Source/Bramblewoodvale/Public/Network/Services/GameData/Feed.h': '#pragma once\n#include "Voxels/Core/Grid.h"\n',
    'Source/Bramblewoodvale/Private/Network/Services/GameData/Feed.cpp':
      '#include "Network/Services/GameData/Feed.h"\n#include "Voxels/Data/Store.h"\n',
    'Source/Bramblewoodvale/Private/Wiring.cpp': '#include "Client/Session.h"\n',
    'Programs/Client/Private/Client/Session.h': '#pragma once\n#include "Voxels/Data/Store.h"\n#include "Lower.h"\n',
  };
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  const { faults } = findLayeringFaults(root);
  assert.deepEqual(faults.sort(), [
    'Engine/Source/Core/Private/Lower.cpp:2: #include Player/Pawnish.h (Engine includes Source/Bramblewoodvale)',
    'Engine/Source/Core/Tests/LowerTests.cpp:2: #include Shapes/Shape.h (Engine includes Plugins/Troupe)',
    'Plugins/Troupe/Source/Troupe/Private/Shape.cpp:3: #include Voxels/Core/Grid.h (Plugins/Troupe includes Source/Bramblewoodvale)',
    'Source/Bramblewoodvale/Private/Network/Services/GameData/Feed.cpp:2: #include Voxels/Data/Store.h (a network service includes a Voxels/Data manager)',
    'Source/Bramblewoodvale/Private/Voxels/Core/Grid.cpp:2: #include Voxels/Rendering/Chunkish.h (Voxels/Core includes Voxels/Rendering)',
    'Source/Bramblewoodvale/Private/Voxels/Core/Grid.cpp:3: #include ../Data/Store.h (Voxels/Core includes Voxels/Data)',
    'Source/Bramblewoodvale/Private/Wiring.cpp:1: #include Client/Session.h (Source/Bramblewoodvale includes Programs/Client)',
  ]);
});
