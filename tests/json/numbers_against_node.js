// SPDX-License-Identifier: MIT
// The JSON writer's doubles against Node's JSON.stringify(), byte for byte.
//
// Doubles of every kind (any bit pattern, subnormals, powers of ten and of
// two and their neighbours, integers up to 2^53 and beyond, short decimals,
// the edges where fixed notation gives way to an exponent) go through the
// writer in one array; each must come back as JavaScript writes it, except
// negative zero, which the writer writes as -0.0 where JavaScript drops the
// sign.  The random ones come from a fixed seed, so every run checks the
// same doubles.
//
// usage: node numbers_against_node.js JSON_NUMBERS_PROGRAM
'use strict';
const { spawnSync } = require('child_process');

let state = 0x9e3779b97f4a7c15n;
const mask64 = (1n << 64n) - 1n;

function nextBits() {
    state ^= (state << 13n) & mask64;
    state ^= state >> 7n;
    state ^= (state << 17n) & mask64;
    return state;
}

const view = new DataView(new ArrayBuffer(8));

function fromBits(bits) {
    view.setBigUint64(0, bits & mask64, true);
    return view.getFloat64(0, true);
}

function bitsOf(number) {
    view.setFloat64(0, number, true);
    return view.getBigUint64(0, true);
}

// Uniform in [0, 1), from 53 random bits.
function random() {
    return Number(nextBits() >> 11n) / 2 ** 53;
}

function randomBelow(limit) {
    return Math.floor(random() * limit);
}

// A double and its two neighbours (those that are finite and positive).
function withNeighbours(number, into) {
    const bits = bitsOf(number);
    into.push(number, fromBits(bits + 1n));
    if (bits > 1n)
        into.push(fromBits(bits - 1n));
}

function doubles() {
    const all = [];
    for (let i = 0; i < 60000; i++) {
        const number = fromBits(nextBits());
        if (Number.isFinite(number))
            all.push(number);
    }
    for (let i = 0; i < 10000; i++)
        all.push(fromBits(nextBits() & ((1n << 52n) - 1n))); // subnormal
    for (let power = -324; power <= 308; power++)
        withNeighbours(Number('1e' + power), all);
    for (let power = -1074; power <= 1023; power++)
        withNeighbours(2 ** power, all);
    for (let i = 0; i < 20000; i++)
        all.push(randomBelow(2 ** 53)); // integers to 2^53
    for (let i = 0; i < 20000; i++) {
        // Integers beyond 2^53, where the spacing of the doubles passes 1
        // and two candidates can be equally near.
        all.push(Math.floor(random() * 2 ** 53) * 2 ** (1 + randomBelow(120)));
    }
    for (let i = 0; i < 20000; i++)
        all.push(randomBelow(10000000) / 100); // prices
    for (let i = 0; i < 40000; i++) {
        // Any significand at the edges of the notations, and in between.
        const edges = [1e-7, 1e-6, 1e-3, 1, 2 ** 53, 1e16, 1e20, 1e21, 1e22];
        all.push(edges[randomBelow(edges.length)] * (0.5 + random()));
        all.push(random() * 10 ** (randomBelow(60) - 30));
    }
    all.push(0, Number.MIN_VALUE, Number.MAX_VALUE, 2.2250738585072014e-308, 0.1 + 0.2);
    return all.flatMap(number => [number, -number]);
}

function main() {
    const numbers = doubles();
    const input = Buffer.alloc(numbers.length * 8);
    numbers.forEach((number, i) => input.writeDoubleLE(number, i * 8));
    const result = spawnSync(process.argv[2], [], { input, maxBuffer: 1 << 28 });
    if (result.status !== 0) {
        console.log('the writer refused a double, or did not run: ' + result.status);
        return 1;
    }
    const text = result.stdout.toString('latin1');
    const written = text.slice(1, -1).split(',');
    if (text[0] !== '[' || text[text.length - 1] !== ']' || written.length !== numbers.length) {
        console.log('expected an array of ' + numbers.length + ' numbers');
        return 1;
    }
    let failures = 0;
    numbers.forEach((number, i) => {
        const expected = Object.is(number, -0) ? '-0.0' : JSON.stringify(number);
        if (written[i] !== expected && failures++ < 20)
            console.log('bits ' + bitsOf(number).toString(16) + ': wrote ' + written[i] +
                        ', JavaScript writes ' + expected);
    });
    console.log(numbers.length + ' doubles, ' + failures + ' differ');
    return failures === 0 ? 0 : 1;
}

process.exitCode = main();
