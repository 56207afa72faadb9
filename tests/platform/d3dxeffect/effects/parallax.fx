// Parallax occlusion mapping: the view ray is stepped through the height field in tangent
// space until it falls below the surface, the hit found between the last two samples, then
// the surface at the shifted coordinates is lit, with a soft self-shadow towards the light.
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float4 EyePosition;
float3 LightDirection = { 0, 0, -1 };
float4 LightColour = { 1, 1, 1, 1 };
float4 AmbientColour = { 0.1, 0.1, 0.1, 1 };
float4 SpecularColour = { 0.25, 0.25, 0.25, 1 };
float SpecularPower = 32;
float HeightScale = 0.1;
float ShadowSoftening = 0.58;
int MinSamples = 8;
int MaxSamples = 50;

texture BaseTexture;
texture NormalHeightTexture;
sampler BaseSampler = sampler_state { Texture = <BaseTexture>; MinFilter = Point; MagFilter = Point; MipFilter = None; };
sampler HeightSampler = sampler_state { Texture = <NormalHeightTexture>; MinFilter = Point; MagFilter = Point; MipFilter = None; };

struct VS_OUTPUT {
    float4 Position : POSITION;
    float2 TexCoord : TEXCOORD0;
    float3 LightTS : TEXCOORD1;
    float3 ViewTS : TEXCOORD2;
    float2 ParallaxOffsetTS : TEXCOORD3;
    float3 Normal : TEXCOORD4;
    float3 ViewWS : TEXCOORD5;
};

VS_OUTPUT RenderSceneVS(float4 position : POSITION, float3 normal : NORMAL, float2 texCoord : TEXCOORD0,
                        float3 tangent : TANGENT)
{
    VS_OUTPUT o;
    o.Position = mul(position, WorldViewProjection);
    o.TexCoord = texCoord;
    float3 worldPosition = mul(position, World).xyz;
    float3 n = normalize(mul(normal, (float3x3)World));
    float3 t = normalize(mul(tangent, (float3x3)World));
    float3 b = cross(n, t);
    float3x3 toTangent = float3x3(t, b, n);
    float3 view = EyePosition.xyz - worldPosition;
    o.ViewWS = view;
    o.Normal = n;
    o.LightTS = mul(toTangent, LightDirection);
    o.ViewTS = mul(toTangent, view);
    // How far the ray travels across the surface per unit of depth.
    float2 direction = normalize(o.ViewTS.xy);
    float viewLength = length(o.ViewTS);
    float parallaxLength = sqrt(viewLength * viewLength - o.ViewTS.z * o.ViewTS.z) / o.ViewTS.z;
    o.ParallaxOffsetTS = direction * parallaxLength * HeightScale;
    return o;
}

float4 Light(float2 texCoord, float3 lightTS, float3 viewTS, float2 dx, float2 dy, float occlusion)
{
    float3 normal = normalize(tex2Dgrad(HeightSampler, texCoord, dx, dy).xyz * 2 - 1);
    float4 base = tex2Dgrad(BaseSampler, texCoord, dx, dy);
    float3 l = normalize(lightTS);
    float3 v = normalize(viewTS);
    float3 h = normalize(l + v);
    float diffuse = saturate(dot(normal, l));
    float specular = pow(saturate(dot(normal, h)), SpecularPower);
    float4 colour = AmbientColour * base + (LightColour * base * diffuse + SpecularColour * specular) * occlusion;
    colour.a = 1;
    return colour;
}

float4 RenderScenePS(VS_OUTPUT i) : COLOR0
{
    float3 viewTS = normalize(i.ViewTS);
    float3 viewWS = normalize(i.ViewWS);
    float3 lightTS = normalize(i.LightTS);
    float3 normalWS = normalize(i.Normal);
    float2 dx = ddx(i.TexCoord);
    float2 dy = ddy(i.TexCoord);

    // More samples where the surface is seen edge on.
    int sampleCount = (int)lerp(MaxSamples, MinSamples, dot(viewWS, normalWS));
    float stepSize = 1.0 / (float)sampleCount;
    float2 offsetPerStep = -i.ParallaxOffsetTS * stepSize;

    float rayHeight = 1.0;
    float2 currentOffset = float2(0, 0);
    float2 lastOffset = float2(0, 0);
    float lastHeight = 1.0;
    float currentHeight = 1.0;
    int step = 0;
    while (step < sampleCount) {
        currentHeight = tex2Dgrad(HeightSampler, i.TexCoord + currentOffset, dx, dy).a;
        if (currentHeight > rayHeight) {
            float above = currentHeight - rayHeight;
            float below = rayHeight + stepSize - lastHeight;
            float ratio = above / (above + below);
            currentOffset = ratio * lastOffset + (1.0 - ratio) * currentOffset;
            step = sampleCount + 1;
        } else {
            step++;
            rayHeight -= stepSize;
            lastOffset = currentOffset;
            currentOffset += offsetPerStep;
            lastHeight = currentHeight;
        }
    }
    float2 texCoord = i.TexCoord + currentOffset;

    // Soft self-shadow: the highest rise of the height field towards the light.
    float occlusion = 1.0;
    float2 lightStep = lightTS.xy * HeightScale;
    float surface = tex2Dgrad(HeightSampler, texCoord, dx, dy).a;
    float rise1 = (tex2Dgrad(HeightSampler, texCoord + lightStep * 0.88, dx, dy).a - surface - 0.88) * 1;
    float rise2 = (tex2Dgrad(HeightSampler, texCoord + lightStep * 0.77, dx, dy).a - surface - 0.77) * 2;
    float rise3 = (tex2Dgrad(HeightSampler, texCoord + lightStep * 0.66, dx, dy).a - surface - 0.66) * 4;
    float rise4 = (tex2Dgrad(HeightSampler, texCoord + lightStep * 0.55, dx, dy).a - surface - 0.55) * 6;
    float rise5 = (tex2Dgrad(HeightSampler, texCoord + lightStep * 0.44, dx, dy).a - surface - 0.44) * 8;
    float rise6 = (tex2Dgrad(HeightSampler, texCoord + lightStep * 0.33, dx, dy).a - surface - 0.33) * 10;
    float rise7 = (tex2Dgrad(HeightSampler, texCoord + lightStep * 0.22, dx, dy).a - surface - 0.22) * 12;
    float highest = max(max(max(rise1, rise2), max(rise3, rise4)), max(max(rise5, rise6), rise7));
    occlusion = 1.0 - saturate(highest * ShadowSoftening);

    return Light(texCoord, lightTS, viewTS, dx, dy, occlusion);
}

technique ParallaxOcclusionMapping
{
    pass P0
    {
        CullMode = None;
        VertexShader = compile vs_3_0 RenderSceneVS();
        PixelShader = compile ps_3_0 RenderScenePS();
    }
}
