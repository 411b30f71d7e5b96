// Voice between two clients through the local backend's relay: the second player (--bot) speaks a sentence made
// here with espeak-ng at 22050 Hz; the main client records what it plays and measures it against the bot's 48 kHz
// capture. The main client's "voice" step must be ok with the figures that make it so.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { makeTempDir, runClient, withBackend } from './lib/harness.mjs';

function makeSpeech(file) {
  execFileSync('espeak-ng', ['-v', 'en', '-s', '140', '-w', file,
    'One two three. Testing the voice line between two players. Is anybody listening over there?']);
}

const tail = (text) => text.split('\n').slice(-40).join('\n');

test('the bot speaks and the main client hears it', { timeout: 240_000 }, async (t) => {
  const dir = makeTempDir('bw-e2e-voice-');
  const speech = path.join(dir, 'speech.wav');
  makeSpeech(speech);
  assert.ok(existsSync(speech));
  const botOut = makeTempDir('bw-e2e-voice-bot-');
  const botSummary = path.join(botOut, 'summary.json');
  const recording = path.join(dir, 'playback.wav');
  await withBackend({}, async (backend) => {
    const common = ['--null-rhi', '--walk-seconds', '12'];
    const [bot, main] = await Promise.all([
      runClient({ backend, outDir: botOut, timeoutMs: 200_000,
        args: [...common, '--bot', '--voice-input', speech, '--voice-seconds', '12'] }),
      runClient({ backend, timeoutMs: 200_000,
        args: [...common, '--peer-summary', botSummary, '--voice-output', recording] }),
    ]);
    const botVoice = bot.summary?.steps?.voice;
    assert.ok(botVoice?.ok, `bot voice step: ${JSON.stringify(botVoice)}\n${tail(bot.stderr)}`);
    assert.ok(botVoice.packetsSent > 400, `bot sent ${botVoice.packetsSent}`);
    const voice = main.summary?.steps?.voice;
    if (voice) t.diagnostic(JSON.stringify(voice));
    assert.ok(voice, `no voice step in the main summary: ${main.summaryError}\n${tail(main.stderr)}`);
    assert.equal(voice.ok, true, `voice: ${JSON.stringify({ ...voice, sendLog: undefined })}\n${tail(main.stderr)}`);
    assert.ok(voice.packetsSent > 100, `packetsSent ${voice.packetsSent}`);
    assert.ok(voice.packetsReceived >= 0.9 * voice.packetsSent, `${voice.packetsReceived} of ${voice.packetsSent}`);
    assert.ok(voice.envelopeCorrelation >= 0.8, `envelopeCorrelation ${voice.envelopeCorrelation}`);
    assert.equal(voice.streams, 1);
    assert.ok(Number.isFinite(voice.snrDb));
    assert.ok(voice.latencyMs > 0 && voice.latencyMs < 1000, `latencyMs ${voice.latencyMs}`);
    assert.ok(Number.isInteger(voice.underruns) && voice.underruns >= 0);
    assert.ok(existsSync(recording));
  });
});
