ardour { ["type"] = "dsp", name = "Morvelle test signal", category = "Utility", license = "GPLv3",
         author = "Morvelle Audio", description = "Two sines, one per side, for the plug-in's tests" }

function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end

local n = 0
function dsp_run (ins, outs, n_samples)
	for c = 1, 2 do
		local out = outs[c]:array ()
		for i = 1, n_samples do
			out[i] = c == 1 and 0.5 * math.sin ((n + i) * 0.0288) or 0.4 * math.sin ((n + i) * 0.43)
		end
	end
	n = n + n_samples
end
