function s = chain_seed(seed, chain)
  % The seed of chain `chain` of a compiled run seeded with `seed`, as the
  % core derives it (numeric/normal_stream.hpp: mix(mix(seed) XOR chain),
  % mix the splitmix64 finaliser), here in 16-bit limbs so that the sums
  % and products wrap at 2^64 as the core's do: uint64 for QUORVEL's seed.
  s = mix(bitxor(mix(uint64(seed)), uint64(chain)));
end

function z = mix(z)
  z = add(z, hex2num('9E3779B97F4A7C15', 'uint64'));
  z = times(bitxor(z, bitshift(z, -30)), hex2num('BF58476D1CE4E5B9', 'uint64'));
  z = times(bitxor(z, bitshift(z, -27)), hex2num('94D049BB133111EB', 'uint64'));
  z = bitxor(z, bitshift(z, -31));
end

function l = limbs(x)
  % Limb k (k = 1..4) of x holds bits 16(k-1) .. 16k - 1.
  l = zeros(1, 4);
  for k = 1:4
    l(k) = double(bitand(bitshift(x, -16 * (k - 1)), uint64(65535)));
  end
end

function x = from_limbs(l)
  % l(k) summed with carries into 16-bit limbs, wrapped at 2^64.
  x = uint64(0);
  carry = 0;
  for k = 1:4
    v = l(k) + carry;
    carry = floor(v / 65536);
    x = bitor(x, bitshift(uint64(mod(v, 65536)), 16 * (k - 1)));
  end
end

function z = add(a, b)
  z = from_limbs(limbs(a) + limbs(b));
end

function z = times(a, b)
  % Below 2^64 only the products of limbs i + j <= 5 count; each sum of
  % them is below 2^35, exact in a double.
  la = limbs(a);
  lb = limbs(b);
  l = zeros(1, 4);
  for i = 1:4
    for j = 1:5 - i
      l(i + j - 1) = l(i + j - 1) + la(i) * lb(j);
    end
  end
  z = from_limbs(l);
end
